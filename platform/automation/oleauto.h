#pragma once
// Automation functions: BSTR, VARIANT, type change and comparison, SAFEARRAY, dates and times.

#include "platform/automation/types.h"

// BSTR: the byte length is kept in front of the characters, a null character after them.
// Allocation failures return null (or FALSE); a null BSTR is an empty string.
BSTR SysAllocString(const OLECHAR* text);                 // null for a null text
BSTR SysAllocStringLen(const OLECHAR* text, UINT chars);  // text may be null: characters set to 0
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);    // keeps the exact byte count; bytes may be null
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT chars);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters; 0 for null
UINT SysStringByteLen(BSTR text);  // bytes of the characters (chars * sizeof(OLECHAR)); 0 for null

// VARIANT. Valid types: VT_EMPTY, VT_NULL and the scalar types by value; those and VT_VARIANT
// with VT_BYREF and/or VT_ARRAY. VT_RECORD, VT_VECTOR and VT_RESERVED give DISP_E_BADVARTYPE
// (no record type information exists on this platform).
void VariantInit(VARIANTARG* v);
HRESULT VariantClear(VARIANTARG* v);  // DISP_E_ARRAYISLOCKED, variant unchanged, for a locked array
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source);     // deep copy; references stay references
HRESULT VariantCopyInd(VARIANT* destination, const VARIANTARG* source);    // follows VT_BYREF; may be in place

inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_CALENDAR_HIJRI = 0x08;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;
inline constexpr USHORT VARIANT_CALENDAR_THAI = 0x20;
inline constexpr USHORT VARIANT_CALENDAR_GREGORIAN = 0x40;
inline constexpr USHORT VARIANT_USE_NLS = 0x80;

// Type change between the scalar types; in place when destination == source; on failure the
// destination is unchanged. Rounding to integers is half to even; DISP_E_OVERFLOW out of range,
// DISP_E_TYPEMISMATCH for impossible pairs (VT_NULL to anything, objects to values, arrays to
// anything but their own type) and unreadable text, DISP_E_BADVARTYPE for invalid types.
// The locale is ignored; texts are fixed English forms with "." as the decimal point:
//  - VT_R8 / VT_R4: at most 15 / 7 significant digits, exponent form ("1E+20", "-1.5E-07") when
//    the decimal exponent is below -5 or at least the digit count; "NaN", "Infinity", "-Infinity";
//  - VT_BOOL: "-1" / "0", or "True" / "False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL;
//  - VT_DATE: "1/2/2000 3:04:05 PM", the date alone at midnight, the time alone on day 0;
//    read back also as "YYYY-MM-DD[( |T)HH:MM[:SS]]" and "h:mm[:ss][ AM|PM]";
//  - numbers read: blanks around, a sign, digits, a decimal point, an exponent; "True"/"False"
//    (any case) for VT_BOOL. No thousands separators, currency signs or hexadecimal forms.
// VT_BOOL TRUE is -1 in signed types and all ones in unsigned ones.
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* destination, const VARIANTARG* source, LCID lcid, USHORT flags, VARTYPE vt);

inline constexpr HRESULT VARCMP_LT = 0;
inline constexpr HRESULT VARCMP_EQ = 1;
inline constexpr HRESULT VARCMP_GT = 2;
inline constexpr HRESULT VARCMP_NULL = 3;
inline constexpr ULONG NORM_IGNORECASE = 0x00000001;
// Numbers compare by value across types (VT_EMPTY is 0, VT_BOOL TRUE is -1), NaN equals NaN and
// is above every number; strings by code point (NORM_IGNORECASE folds ASCII and Latin-1
// letters), VT_EMPTY being ""; a string is above any number; VT_ERROR only with VT_ERROR;
// objects are equal only to the same object, otherwise DISP_E_TYPEMISMATCH, as are arrays.
// VARCMP_NULL when either is VT_NULL. The locale is ignored.
HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags);

// SAFEARRAY. bounds[0] of SafeArrayCreate and indices[0] of the element functions are dimension 1,
// which varies fastest in memory; the descriptor's rgsabound lists the dimensions last first.
// Arrays made here record their VARTYPE (FADF_HAVEVARTYPE) in a hidden header in front of the
// descriptor and own their BSTR, VARIANT and interface elements. Sizes that overflow give null
// or E_OUTOFMEMORY; bounds whose upper bound exceeds LONG are refused.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds, PVOID extra);  // extra: IID* for interfaces
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayDestroyData(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);  // dim is 1-based
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// Copies BSTR, VARIANT and interface elements; the value is overwritten, not cleared first.
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value);
// Stores a copy and frees the old element; value is the BSTR or interface pointer itself for
// those types, the address of the value for all others.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, LONG* indices, void** element);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy);
HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* target);
HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* lastBound);  // the last dimension only
HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** array);
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** array);
HRESULT SafeArrayAllocData(SAFEARRAY* array);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* array);

// Dates and times. FILETIME counts 100 ns since 1 January 1601 (UTC unless said otherwise).
HRESULT CoFileTimeNow(FILETIME* now);
void GetSystemTimeAsFileTime(LPFILETIME now);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Local time is the process time zone (TZ), with the offset in force at the converted instant.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
// Years 100..9999; milliseconds are ignored one way and rounded to the second the other way.
INT SystemTimeToVariantTime(LPSYSTEMTIME systemTime, DATE* date);
INT VariantTimeToSystemTime(DATE date, LPSYSTEMTIME systemTime);
void GetSystemTime(LPSYSTEMTIME now);
void GetLocalTime(LPSYSTEMTIME now);

struct TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes, UTC = local time + bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;
inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
// From the process time zone (TZ): the names are the zone's abbreviations ("EST"), the rules
// those of the current year.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);
