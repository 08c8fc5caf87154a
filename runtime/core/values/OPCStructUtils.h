#pragma once
// Task-memory strings and the initialising, copying and freeing of the published OPC
// structures, plus the normalisation of read results before they go to a client.
// Every free function accepts null members and null arrays.

#include <string>

#include "opc/opc_ae.h"
#include "opc/opcda.h"

// A task-memory copy of text. With emptyAsNull an empty (or null) text gives a null pointer
// and S_OK; otherwise a null text is copied as an empty string. E_OUTOFMEMORY (counted) with a
// null pointer when the allocation fails.
HRESULT CopyToTaskMemString(LPCWSTR text, LPWSTR* copy, BOOL emptyAsNull);

// Frees the task-memory string in *copy (if any), then copies text into it.
HRESULT ReplaceTaskMemString(LPCWSTR text, LPWSTR* copy);

// Takes a task-memory string returned by a COM call: its text, with the memory freed (an empty
// text for null).
std::wstring WStringFromTaskMem(LPWSTR text);

void InitItemDef(OPCITEMDEF* def);
void FreeItemDef(OPCITEMDEF* def);
void FreeItemDefArray(DWORD count, OPCITEMDEF* defs);

// Frees each record's blob and then the array (results of adding or validating items).
void FreeItemResultRecords(DWORD count, OPCITEMRESULT* results);

// Clears every element that is not VT_EMPTY and frees the array.
void FreeVariantArray(DWORD count, VARIANT* values);

void FreeItemAttributes(OPCITEMATTRIBUTES* attributes);

void InitItemState(OPCITEMSTATE* state);
void ClearItemState(OPCITEMSTATE* state);
// Clears each record's value; the array itself is not freed.
void ClearItemStateArray(DWORD count, OPCITEMSTATE* states);

// Frees the five arrays of a read or data-change result.
void FreeItemResultArrays(DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                          HRESULT* errors);

// Item property records being filled: the array, the records in use, the capacity.
struct CItemPropertyBuffer {
  OPCITEMPROPERTY* pItemProperties = nullptr;
  DWORD dwCount = 0;
  DWORD dwCapacity = 0;
};

// count blank records (empty task-memory strings, VT_EMPTY values) in task memory; the buffer's
// count becomes 0 and its capacity count. FALSE when the array cannot be allocated.
BOOL AllocItemPropertyArray(DWORD count, CItemPropertyBuffer* buffer);

// Stores id, type and a task-memory copy of text at *count and adds 1 to *count (also when the
// copy fails, leaving a null string, so that freeing *count entries stays right).
HRESULT AppendStringResult(DWORD* count, DWORD* ids, VARTYPE* types, LPWSTR* texts, DWORD id, VARTYPE type,
                           LPCWSTR text);

// A member of two 32-bit words of which the second carries the value (the server kind of the
// common server part: 0 DA, 1 A&E).
struct CHolderValue {
  DWORD dwReserved;
  DWORD dwValue;
};
inline void SetHolderValue(CHolderValue* member, DWORD value) { member->dwValue = value; }

// The value, quality and time-stamp properties (2, 3, 4) are read through the item's value
// (cache key 0); every other key stands for itself.
inline DWORD MapCacheKey(DWORD key) {
  return (key == OPC_PROPERTY_VALUE || key == OPC_PROPERTY_QUALITY || key == OPC_PROPERTY_TIMESTAMP) ? 0 : key;
}

// A bad value is cleared to VT_EMPTY unless its substatus is "last known value".
void ClearValueIfBad(WORD quality, VARIANT* value);

// Without the keep flag an S_FALSE error becomes S_OK.
void KeepErrorUnlessGood(WORD quality, HRESULT* error, BOOL keep);

void ClearItemStateResults(DWORD count, OPCITEMSTATE* states, HRESULT* errors, BOOL keep);
void ClearValueResults(DWORD count, const WORD* qualities, VARIANT* values, HRESULT* errors, BOOL keep);

// Every member 0 except wReserved, which keeps its contents.
void InitOnEventStruct(ONEVENTSTRUCT* event);
// Frees and nulls the strings and the attribute array.
void ClearOnEventStruct(ONEVENTSTRUCT* event);
// A deep copy into target (whose previous contents are not freed); on failure target holds
// nothing and the error (E_OUTOFMEMORY counted) is returned.
HRESULT CopyOnEventStruct(const ONEVENTSTRUCT* source, ONEVENTSTRUCT* target);

// Every member 0 except wReserved2.
void InitConditionState(OPCCONDITIONSTATE* state);
// Frees and nulls every string, sub-condition array, the attributes and the error array.
void FreeConditionState(OPCCONDITIONSTATE* state);
