/*
 * Turns raw column values from a row buffer into VARIANTs and converts VARIANTs between types.
 * DbTypeToVarType names the type a column is kept as and ColumnToVariant fills the value, so a
 * change to one switch has to be matched in the other. ConvertColumnValue then applies the
 * column's own rules. ConvertVariant changes the type on a private copy, leaving each conversion
 * to ChangeTypeWithMessage, whose exception TryConvertVariant catches.
 */
#include "configurator/database/ValueConversion.h"

#include <cstring>
#include <vector>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseUIServices.h"
#include "configurator/database/UserException.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/system.h"
#include "platform/kernel/text.h"

namespace {

// OLE DB's date and time-stamp structures.
struct SDbDate {
  SHORT year;
  USHORT month;
  USHORT day;
};
// Filled by copying bytes straight from the row buffer, so the order and sizes of the fields are
// fixed: six 2-byte fields, then 4 bytes of fraction, 16 in all.
struct SDbTimeStamp {
  SHORT year;
  USHORT month;
  USHORT day;
  USHORT hour;
  USHORT minute;
  USHORT second;
  ULONG fraction;
};

// Copies the bytes instead of casting the pointer, so the value in the buffer need not be aligned
// for T.
template <class T>
T Read(const void* value) {
  T result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

// The explicit length keeps embedded null characters. Old content is not freed here, so result
// must arrive empty; afterwards it owns the string.
void SetText(VARIANT* result, std::wstring_view text) {
  result->vt = VT_BSTR;
  result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void SetDate(VARIANT* result, WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  DATE date = 0;
  // A date the platform refuses leaves result untouched, which means empty after the VariantClear
  // in ColumnToVariant.
  if (SystemTimeToVariantTime(&time, &date)) {
    result->vt = VT_DATE;
    result->date = date;
  }
}

// Every byte of the stream, until a read gives none, as an array of bytes.
void ReadStream(ISequentialStream* stream, VARIANT* result) {
  std::vector<BYTE> bytes;
  BYTE chunk[1024];
  for (;;) {
    // Reset each round, so a Read that fails without setting it adds nothing. A stream of 2500
    // bytes may come as 1024, 1024 and 452; a short read does not end the loop, an empty or failed
    // one does.
    ULONG read = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
    bytes.insert(bytes.end(), chunk, chunk + read);
    if (FAILED(hr) || read == 0) break;
  }
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return;
  void* data = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
    // An empty stream still yields an array, one without elements; data() may be null then, so the
    // copy is skipped.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
  }
  result->vt = VT_ARRAY | VT_UI1;
  result->parray = array;
}

std::string TextOf(const VARIANT& value) {
  CComVariant text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return std::string();
  return platform::text::ToUtf8(std::wstring_view(text.bstrVal, SysStringLen(text.bstrVal)));
}

std::string ErrorDescription(HRESULT hr) {
  char buffer[512] = {};
  // Zeroed, so a code without a system message gives an empty string. Inserts are ignored below
  // because no arguments are passed for them.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(hr), 0,
                 buffer, sizeof buffer, nullptr);
  return buffer;
}

}  // namespace

// Unsigned types move to a wider one where the signed type of their size is too small: 65535 in a
// UI2 needs VT_I4, 4294967295 in a UI4 needs VT_R8.
VARTYPE DbTypeToVarType(DBTYPE type) {
  switch (type) {
    case DBTYPE_I2:
    case DBTYPE_I1:
      return VT_I2;
    case DBTYPE_I4:
    case DBTYPE_UI2:
      return VT_I4;
    case DBTYPE_R4:
      return VT_R4;
    case DBTYPE_R8:
    case DBTYPE_UI4:
    case DBTYPE_I8:
    case DBTYPE_UI8:
      return VT_R8;
    case DBTYPE_CY:
      return VT_CY;
    case DBTYPE_DATE:
    case 64:   // DBTYPE_FILETIME
    case 133:  // DBTYPE_DBDATE
    case 134:  // DBTYPE_DBTIME
    case 135:  // DBTYPE_DBTIMESTAMP
      return VT_DATE;
    case DBTYPE_BOOL:
      return VT_BOOL;
    case DBTYPE_VARIANT:
      return VT_VARIANT;
    case DBTYPE_IUNKNOWN:
      return VT_ARRAY | VT_UI1;
    case DBTYPE_UI1:
      return VT_UI1;
    case DBTYPE_STR:
    case DBTYPE_WSTR:
    case DBTYPE_STR | DBTYPE_BYREF:
    case DBTYPE_WSTR | DBTYPE_BYREF:
      return VT_BSTR;
    default:
      return VT_EMPTY;
  }
}

void ColumnToVariant(void* value, DBTYPE type, const DBOBJECT* object, VARIANT* result) {
  // The starting point for every case: an unlisted type, a null text pointer or a refused date
  // leaves the result VT_EMPTY. The call reads the old vt, so result must be an initialised
  // VARIANT.
  VariantClear(result);
  switch (type) {
    case DBTYPE_I2:
      result->vt = VT_I2;
      result->iVal = Read<SHORT>(value);
      break;
    case DBTYPE_I4:
      result->vt = VT_I4;
      result->lVal = Read<LONG>(value);
      break;
    case DBTYPE_R4:
      result->vt = VT_R4;
      result->fltVal = Read<FLOAT>(value);
      break;
    case DBTYPE_R8:
      result->vt = VT_R8;
      result->dblVal = Read<DOUBLE>(value);
      break;
    case DBTYPE_CY:
      result->vt = VT_CY;
      result->cyVal = Read<CY>(value);
      break;
    case DBTYPE_DATE:
      result->vt = VT_DATE;
      result->date = Read<DATE>(value);
      break;
    case DBTYPE_BOOL:
      result->vt = VT_BOOL;
      // VARIANT_TRUE is -1; any other non-zero value in the buffer is normalised to it.
      result->boolVal = Read<SHORT>(value) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case DBTYPE_VARIANT:
      VariantCopy(result, static_cast<const VARIANT*>(value));
      break;
    case DBTYPE_IUNKNOWN: {
      // A reference into the row buffer, so that nulling it below changes the buffer's own
      // pointer.
      auto*& unknown = *static_cast<IUnknown**>(value);
      if (object == nullptr || object->iid != IID_ISequentialStream || object->dwFlags != 0 || unknown == nullptr)
        break;
      CComPtr<ISequentialStream> stream;
      // QueryInterface gives stream a reference of its own. The buffer's reference is released
      // separately, and the nulled pointer keeps it from being released twice.
      if (SUCCEEDED(unknown->QueryInterface(&stream))) ReadStream(stream, result);
      unknown->Release();
      unknown = nullptr;
      break;
    }
    case DBTYPE_I1:
      result->vt = VT_I2;
      // Read as signed char, so the byte 0xFF becomes -1 and not 255.
      result->iVal = Read<signed char>(value);
      break;
    case DBTYPE_UI1:
      result->vt = VT_UI1;
      result->bVal = Read<BYTE>(value);
      break;
    case DBTYPE_UI2:
      result->vt = VT_I4;
      result->lVal = Read<USHORT>(value);
      break;
    case DBTYPE_UI4:
      result->vt = VT_R8;
      result->dblVal = Read<ULONG>(value);
      break;
    case DBTYPE_I8:
    case DBTYPE_UI8:
      result->vt = VT_R8;
      result->dblVal = static_cast<double>(Read<LONGLONG>(value));
      break;
    case 64: {  // DBTYPE_FILETIME
      DATE date = 0;
      if (configurator::FileTimeToDate(Read<FILETIME>(value), &date)) {
        result->vt = VT_DATE;
        result->date = date;
      }
      break;
    }
    case DBTYPE_STR:
      SetText(result, platform::text::ToWide(static_cast<const char*>(value)));
      break;
    case DBTYPE_WSTR:
      SetText(result, platform::text::ToWide(platform::text::ToUtf8(static_cast<const wchar_t*>(value))));
      break;
    case 133: {  // DBTYPE_DBDATE
      const auto date = Read<SDbDate>(value);
      SetDate(result, static_cast<WORD>(date.year), date.month, date.day, 0, 0, 0);
      break;
    }
    case 135: {  // DBTYPE_DBTIMESTAMP
      const auto stamp = Read<SDbTimeStamp>(value);
      // The fraction is not passed on; the date is kept to whole seconds.
      SetDate(result, static_cast<WORD>(stamp.year), stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
      break;
    }
    case DBTYPE_STR | DBTYPE_BYREF:
      // Here the buffer holds a pointer to the text, not the text itself.
      if (const char* text = Read<const char*>(value)) SetText(result, platform::text::ToWide(text));
      break;
    case DBTYPE_WSTR | DBTYPE_BYREF:
      if (const wchar_t* text = Read<const wchar_t*>(value)) SetText(result, text);
      break;
    default:
      break;
  }
}

void ConvertColumnValue(VARIANT* destination, const VARIANT& value, const DAColumnDesc& column) {
  if (column.ColumnName.empty()) {
    VariantClear(destination);
    destination->vt = VT_NULL;
    return;
  }
  // When both are the same object, clearing first would destroy the value about to be copied.
  if (destination != &value) {
    VariantClear(destination);
    VariantCopy(destination, &value);
  }
  // A DBTYPE_I4 lookup column that reads 0 becomes VT_EMPTY, while 0 in a plain column stays 0.
  const bool reference = !column.LookupTable.empty() || column.Role == kRoleRecursiveParentID;
  if (reference && column.wType == DBTYPE_I4 && destination->vt == VT_I4 && destination->lVal == 0)
    VariantClear(destination);
}

void ChangeTypeWithMessage(VARIANT* value, VARTYPE type, bool showMessage) {
  if (value->vt == type) return;
  const HRESULT hr = VariantChangeType(value, value, 0, type);
  if (SUCCEEDED(hr)) return;
  if (showMessage) {
    // When text was the target, that very conversion has just failed, so the message goes without
    // the value.
    const std::string text = type == VT_BSTR ? std::string() : TextOf(*value);
    DatabaseMessageBox(FormatString3(50019, GetVarTypeName(value->vt), GetVarTypeName(type), text) + "\n" +
                           ErrorDescription(hr),
                       MB_OK | MB_ICONERROR);
  }
  // Thrown with or without a message, so a caller cannot go on with a value of the wrong type.
  throw CUserException();
}

void ConvertVariant(VARIANT* value, VARTYPE type, bool showMessage) {
  if (type == VT_VARIANT || value->vt == type) return;
  // All steps work on a copy; an exception from either conversion below leaves value as it was.
  CComVariant work(*value);
  // The platform would turn VARIANT_TRUE into the number -1. Replacing it by a VT_I4 of 1 first
  // makes true come out as 1, or as the text "1".
  if (work.vt == VT_BOOL) {
    const LONG number = work.boolVal != 0 ? 1 : 0;
    work.Clear();
    work.vt = VT_I4;
    work.lVal = number;
  }
  // The text "5" becomes the number 5 and then VARIANT_TRUE; the last conversion below finds the
  // type already right and returns.
  if (type == VT_BOOL) {
    ChangeTypeWithMessage(&work, VT_I4, showMessage);
    const bool set = work.lVal != 0;
    work.Clear();
    work.vt = VT_BOOL;
    work.boolVal = set ? VARIANT_TRUE : VARIANT_FALSE;
  }
  ChangeTypeWithMessage(&work, type, showMessage);
  // The old content is freed only now that the conversion has succeeded. The plain struct
  // assignment hands over a string or array without copying it, so work must end as VT_EMPTY or
  // its destructor would free what value now holds.
  VariantClear(value);
  *value = work;
  work.vt = VT_EMPTY;  // handed over
}

bool TryConvertVariant(VARIANT* value, VARTYPE type) {
  try {
    ConvertVariant(value, type, false);
    return true;
  } catch (const CUserException&) {
    return false;
  }
}

std::string GetVarTypeName(VARTYPE type) {
  // Indexed by the VARTYPE number, so the order is fixed; 15 has no type and holds null, which
  // puts VT_I1 at 16.
  static const char* const kLow[] = {
      "VT_EMPTY", "VT_NULL",  "VT_I2",     "VT_I4",   "VT_R4",      "VT_R8",    "VT_CY",     "VT_DATE",
      "VT_BSTR",  "VT_DISPATCH", "VT_ERROR", "VT_BOOL", "VT_VARIANT", "VT_UNKNOWN", "VT_DECIMAL", nullptr,
      "VT_I1",    "VT_UI1",   "VT_UI2",    "VT_UI4",  "VT_I8",      "VT_UI8",   "VT_INT",    "VT_UINT",
      "VT_VOID",  "VT_HRESULT", "VT_PTR",  "VT_SAFEARRAY", "VT_CARRAY", "VT_USERDEFINED", "VT_LPSTR", "VT_LPWSTR"};
  static const char* const kObjects[] = {"VT_FILETIME",        "VT_BLOB",          "VT_STREAM",
                                         "VT_STORAGE",         "VT_STREAMED_OBJECT", "VT_STORED_OBJECT",
                                         "VT_BLOB_OBJECT",     "VT_CF",            "VT_CLSID"};
  if (type < std::size(kLow) && kLow[type] != nullptr) return kLow[type];
  // This table starts at VT_FILETIME, 64, so VT_STREAM, 66, reads entry 2.
  if (type >= VT_FILETIME && type <= VT_CLSID) return kObjects[type - VT_FILETIME];
  switch (type) {
    case VT_RECORD: return "VT_RECORD";
    case VT_BSTR_BLOB: return "VT_BSTR_BLOB";
    case VT_VECTOR: return "VT_VECTOR";
    case VT_ARRAY: return "VT_ARRAY";
    case VT_BYREF: return "VT_BYREF";
    case VT_RESERVED: return "VT_RESERVED";
    case VT_ILLEGAL: return "VT_ILLEGAL";
    default: return "Undefined type";
  }
}

bool configurator::FileTimeToDate(const FILETIME& time, DATE* date) {
  FILETIME local{};
  SYSTEMTIME system{};
  // The chain stops at the first failure, so date is written only by the last call.
  return FileTimeToLocalFileTime(&time, &local) && FileTimeToSystemTime(&local, &system) &&
         SystemTimeToVariantTime(&system, date);
}

std::string FormatString3(UINT id, const std::string& first, const std::string& second, const std::string& third) {
  return FormatDatabaseString(id, {first, second, third});
}

void ClearVariant(VARIANT* value) { VariantClear(value); }
