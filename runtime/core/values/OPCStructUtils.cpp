/*
 * Manages the task memory and VARIANTs inside OPC records and adjusts read results by quality.
 * Strings and arrays come from CoTaskMemAlloc and go back through CoTaskMemFree, while VARIANT
 * elements are cleared before their array is freed. The Init functions overwrite without freeing,
 * so they suit new or already cleared records. The event copy relies on that order: it initialises
 * the target, fills it member by member, and on failure clears what was filled.
 */
#include "runtime/core/values/OPCStructUtils.h"

#include <cwchar>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "runtime/core/util/CoreUtils.h"

namespace {

// CoTaskMemFree accepts null, and the pointer is nulled afterwards, so freeing the same member
// twice does no harm.
void FreeTaskMem(LPWSTR* text) {
  CoTaskMemFree(*text);
  *text = nullptr;
}

// Frees an array of count task-memory strings and the array; nulls the pointer.
void FreeStringArray(DWORD count, LPWSTR** texts) {
  // The loop reads the elements, so a null array has to stop here even when count is not 0.
  if (*texts == nullptr) return;
  for (DWORD i = 0; i < count; ++i) FreeTaskMem(&(*texts)[i]);
  CoTaskMemFree(*texts);
  *texts = nullptr;
}

// Releases the block alone, so it fits arrays whose elements own nothing, such as blobs,
// severities and error codes.
template <class T>
void FreeArray(T** array) {
  CoTaskMemFree(*array);
  *array = nullptr;
}

// Pointer and count are reset together, so the count never promises elements that are gone.
void FreeVariantMember(DWORD* count, VARIANT** values) {
  FreeVariantArray(*count, *values);
  *values = nullptr;
  *count = 0;
}

// Zero-fills a record except one reserved word, whose contents stay.
template <class Record>
void ZeroKeeping(Record* record, WORD Record::*kept) {
  // The word has to be read before the assignment wipes it. Pointers in the record are
  // overwritten, not freed, so a record that owns memory must be cleared first.
  const WORD value = record->*kept;
  *record = Record{};
  record->*kept = value;
}


// A copy of a string member that may be null; a null stays null.
HRESULT CopyMember(LPCWSTR text, LPWSTR* copy) {
  // CopyToTaskMemString alone would turn a null into an empty string; this test keeps the two
  // apart in the copy.
  if (text == nullptr) {
    *copy = nullptr;
    return S_OK;
  }
  return CopyToTaskMemString(text, copy, FALSE);
}

// Needs a target zeroed by InitOnEventStruct. When a step fails, the members not yet reached are
// still null or 0, so ClearOnEventStruct can free the partial copy.
HRESULT CopyEventMembers(const ONEVENTSTRUCT* source, ONEVENTSTRUCT* target) {
  target->wChangeMask = source->wChangeMask;
  target->wNewState = source->wNewState;
  target->ftTime = source->ftTime;
  target->dwEventType = source->dwEventType;
  target->dwEventCategory = source->dwEventCategory;
  target->dwSeverity = source->dwSeverity;
  target->wQuality = source->wQuality;
  target->wReserved = source->wReserved;
  target->bAckRequired = source->bAckRequired;
  target->ftActiveTime = source->ftActiveTime;
  target->dwCookie = source->dwCookie;

  // The first failed copy skips the rest, and its error is the one returned.
  HRESULT hr = CopyMember(source->szSource, &target->szSource);
  if (SUCCEEDED(hr)) hr = CopyMember(source->szMessage, &target->szMessage);
  if (SUCCEEDED(hr)) hr = CopyMember(source->szConditionName, &target->szConditionName);
  if (SUCCEEDED(hr)) hr = CopyMember(source->szSubconditionName, &target->szSubconditionName);
  if (SUCCEEDED(hr)) hr = CopyMember(source->szActorID, &target->szActorID);
  if (FAILED(hr) || source->dwNumEventAttrs == 0) return hr;

  // A count without an array is refused. The strings copied by now are released by
  // CopyOnEventStruct.
  if (source->pEventAttributes == nullptr) return E_INVALIDARG;
  auto* attributes =
      static_cast<VARIANT*>(CoTaskMemAlloc(static_cast<SIZE_T>(source->dwNumEventAttrs) * sizeof(VARIANT)));
  if (attributes == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // VariantCopy clears its destination before writing, so every element must be a valid empty
  // VARIANT first.
  for (DWORD i = 0; i < source->dwNumEventAttrs; ++i) VariantInit(&attributes[i]);
  // The target owns the array before it is filled, and the count grows only after each successful
  // copy. If the third of five copies fails, the count is 2: cleanup clears elements 0 and 1 and
  // frees the whole array.
  target->pEventAttributes = attributes;
  for (DWORD i = 0; i < source->dwNumEventAttrs; ++i) {
    hr = VariantCopy(&attributes[i], &source->pEventAttributes[i]);
    if (FAILED(hr)) return TrackOutOfMemory(hr);
    target->dwNumEventAttrs = i + 1;
  }
  return S_OK;
}

}  // namespace

HRESULT CopyToTaskMemString(LPCWSTR text, LPWSTR* copy, BOOL emptyAsNull) {
  if (copy == nullptr) return E_INVALIDARG;
  *copy = nullptr;
  const size_t length = text == nullptr ? 0 : std::wcslen(text);
  if (emptyAsNull && length == 0) return S_OK;
  // The extra character holds the terminator, so an empty text still yields a real block for the
  // caller to free.
  auto* memory = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (memory == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  // A null text has length 0 and must not reach wmemcpy.
  if (length != 0) std::wmemcpy(memory, text, length);
  memory[length] = L'\0';
  *copy = memory;
  return S_OK;
}

HRESULT ReplaceTaskMemString(LPCWSTR text, LPWSTR* copy) {
  if (copy == nullptr) return E_INVALIDARG;
  // The old string goes first, so text must not point into it. If the new copy fails, *copy is
  // left null.
  FreeTaskMem(copy);
  return CopyToTaskMemString(text, copy, FALSE);
}

std::wstring WStringFromTaskMem(LPWSTR text) {
  if (text == nullptr) return std::wstring();
  std::wstring result(text);
  CoTaskMemFree(text);
  return result;
}

// Starts an active item with no requested type (VT_EMPTY). Pointers already in the record are
// dropped, not freed.
void InitItemDef(OPCITEMDEF* def) {
  if (def == nullptr) return;
  def->szAccessPath = nullptr;
  def->szItemID = nullptr;
  def->bActive = TRUE;
  def->hClient = 0;
  def->dwBlobSize = 0;
  def->pBlob = nullptr;
  def->vtRequestedDataType = VT_EMPTY;
  def->wReserved = 0;
}

// Frees what the record owns but not the record itself, so it also serves array elements.
void FreeItemDef(OPCITEMDEF* def) {
  if (def == nullptr) return;
  FreeTaskMem(&def->szAccessPath);
  FreeTaskMem(&def->szItemID);
  FreeArray(&def->pBlob);
}

// The array pointer comes by value: the caller's own copy still holds the old address and must not
// be used again.
void FreeItemDefArray(DWORD count, OPCITEMDEF* defs) {
  if (defs == nullptr) return;
  for (DWORD i = 0; i < count; ++i) FreeItemDef(&defs[i]);
  CoTaskMemFree(defs);
}

void FreeItemResultRecords(DWORD count, OPCITEMRESULT* results) {
  if (results == nullptr) return;
  for (DWORD i = 0; i < count; ++i) FreeArray(&results[i].pBlob);
  CoTaskMemFree(results);
}

void FreeVariantArray(DWORD count, VARIANT* values) {
  if (values == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    if (values[i].vt != VT_EMPTY) VariantClear(&values[i]);
  }
  CoTaskMemFree(values);
}

void FreeItemAttributes(OPCITEMATTRIBUTES* attributes) {
  if (attributes == nullptr) return;
  FreeTaskMem(&attributes->szAccessPath);
  FreeTaskMem(&attributes->szItemID);
  FreeArray(&attributes->pBlob);
  // VariantClear leaves VT_EMPTY behind, so a second call finds nothing to release.
  VariantClear(&attributes->vEUInfo);
}

void InitItemState(OPCITEMSTATE* state) {
  if (state == nullptr) return;
  state->hClient = 0;
  state->ftTimeStamp = FILETIME{0, 0};
  state->wQuality = 0;
  state->wReserved = 0;
  VariantInit(&state->vDataValue);
}

void ClearItemState(OPCITEMSTATE* state) {
  if (state != nullptr && state->vDataValue.vt != VT_EMPTY) VariantClear(&state->vDataValue);
}

void ClearItemStateArray(DWORD count, OPCITEMSTATE* states) {
  if (states == nullptr) return;
  for (DWORD i = 0; i < count; ++i) ClearItemState(&states[i]);
}

// Here count matters only for the VARIANTs, which may own memory; the other arrays hold plain
// values and are freed as blocks.
void FreeItemResultArrays(DWORD count, OPCHANDLE* handles, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                          HRESULT* errors) {
  FreeVariantArray(count, values);
  CoTaskMemFree(handles);
  CoTaskMemFree(qualities);
  CoTaskMemFree(timeStamps);
  CoTaskMemFree(errors);
}

BOOL AllocItemPropertyArray(DWORD count, CItemPropertyBuffer* buffer) {
  if (buffer == nullptr) return FALSE;
  // The buffer is emptied first, so a failed allocation leaves no stale pointer or capacity.
  buffer->pItemProperties = nullptr;
  buffer->dwCount = 0;
  buffer->dwCapacity = 0;
  auto* records = static_cast<OPCITEMPROPERTY*>(CoTaskMemAlloc(static_cast<SIZE_T>(count) * sizeof(OPCITEMPROPERTY)));
  // A null result for 0 records is not a failure; the buffer then simply has no capacity.
  if (records == nullptr && count != 0) {
    TrackOutOfMemory(E_OUTOFMEMORY);
    return FALSE;
  }
  for (DWORD i = 0; i < count; ++i) {
    OPCITEMPROPERTY& record = records[i];
    record.vtDataType = VT_EMPTY;
    record.wReserved = 0;
    record.dwPropertyID = 0;
    // The new memory holds no old string to free. A copy that fails leaves null here, which the
    // freeing functions accept.
    CopyToTaskMemString(L"", &record.szItemID, FALSE);
    CopyToTaskMemString(L"", &record.szDescription, FALSE);
    VariantInit(&record.vValue);
    record.hrErrorID = S_OK;
    record.dwReserved = 0;
  }
  buffer->pItemProperties = records;
  buffer->dwCapacity = count;
  return TRUE;
}

HRESULT AppendStringResult(DWORD* count, DWORD* ids, VARTYPE* types, LPWSTR* texts, DWORD id, VARTYPE type,
                           LPCWSTR text) {
  if (count == nullptr || ids == nullptr || types == nullptr || texts == nullptr) return E_INVALIDARG;
  // No capacity is passed in, so the caller must size all three arrays beforehand. With *count at
  // 2, entry 2 is written and *count becomes 3.
  const DWORD index = (*count)++;
  ids[index] = id;
  types[index] = type;
  return CopyToTaskMemString(text, &texts[index], FALSE);
}

void ClearValueIfBad(WORD quality, VARIANT* value) {
  if (value == nullptr) return;
  // Only the substatus bits are compared, so limit bits do not matter: bad quality 0x14 or 0x17
  // keeps its value, while 0x18 has it cleared.
  const bool bad = (quality & OPC_QUALITY_MASK) == 0;
  if (bad && (quality & 0x1C) != OPC_QUALITY_LAST_KNOWN) VariantClear(value);
}

// The quality plays no part: the outcome rests on keep and the present code. Failure codes and
// S_OK pass unchanged.
void KeepErrorUnlessGood(WORD, HRESULT* error, BOOL keep) {
  if (error != nullptr && !keep && *error == S_FALSE) *error = S_OK;
}

void ClearItemStateResults(DWORD count, OPCITEMSTATE* states, HRESULT* errors, BOOL keep) {
  if (states == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    ClearValueIfBad(states[i].wQuality, &states[i].vDataValue);
    if (errors != nullptr) KeepErrorUnlessGood(states[i].wQuality, &errors[i], keep);
  }
}

void ClearValueResults(DWORD count, const WORD* qualities, VARIANT* values, HRESULT* errors, BOOL keep) {
  // Without qualities nothing is changed, the errors included; values and errors may each be null
  // on their own.
  if (qualities == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    if (values != nullptr) ClearValueIfBad(qualities[i], &values[i]);
    if (errors != nullptr) KeepErrorUnlessGood(qualities[i], &errors[i], keep);
  }
}

void InitOnEventStruct(ONEVENTSTRUCT* event) {
  if (event != nullptr) ZeroKeeping(event, &ONEVENTSTRUCT::wReserved);
}

void ClearOnEventStruct(ONEVENTSTRUCT* event) {
  if (event == nullptr) return;
  FreeTaskMem(&event->szSource);
  FreeTaskMem(&event->szMessage);
  FreeTaskMem(&event->szConditionName);
  FreeTaskMem(&event->szSubconditionName);
  FreeTaskMem(&event->szActorID);
  FreeVariantMember(&event->dwNumEventAttrs, &event->pEventAttributes);
}

HRESULT CopyOnEventStruct(const ONEVENTSTRUCT* source, ONEVENTSTRUCT* target) {
  if (source == nullptr || target == nullptr) return E_INVALIDARG;
  // This wipes the target before the source is read, so the two must be different records.
  InitOnEventStruct(target);
  const HRESULT hr = CopyEventMembers(source, target);
  if (FAILED(hr)) {
    // Clearing must come first, since initialising would lose the pointers. The second step then
    // zeroes the plain members already copied.
    ClearOnEventStruct(target);
    InitOnEventStruct(target);
  }
  return hr;
}

void InitConditionState(OPCCONDITIONSTATE* state) {
  if (state != nullptr) ZeroKeeping(state, &OPCCONDITIONSTATE::wReserved2);
}

void FreeConditionState(OPCCONDITIONSTATE* state) {
  if (state == nullptr) return;
  FreeTaskMem(&state->szActiveSubCondition);
  FreeTaskMem(&state->szASCDefinition);
  FreeTaskMem(&state->szASCDescription);
  FreeTaskMem(&state->szAcknowledgerID);
  FreeTaskMem(&state->szComment);
  // The three string arrays share dwNumSCs, so it is zeroed only after the last of them; any
  // earlier and the remaining strings would leak.
  FreeStringArray(state->dwNumSCs, &state->pszSCNames);
  FreeStringArray(state->dwNumSCs, &state->pszSCDefinitions);
  FreeStringArray(state->dwNumSCs, &state->pszSCDescriptions);
  FreeArray(&state->pdwSCSeverities);
  state->dwNumSCs = 0;
  FreeVariantMember(&state->dwNumEventAttrs, &state->pEventAttributes);
  FreeArray(&state->pErrors);
}
