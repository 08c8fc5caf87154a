#include "platform/oledb/ValueBinding.h"

#include <cstring>
#include <limits>
#include <string>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/BlobStream.h"

namespace platform::oledb {

namespace {

template <class T>
void Put(BYTE* record, DBBYTEOFFSET offset, const T& value) {
  std::memcpy(record + offset, &value, sizeof value);
}

template <class T>
T Get(const BYTE* record, DBBYTEOFFSET offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

DBTYPE BaseType(DBTYPE type) { return static_cast<DBTYPE>(type & ~DBTYPE_BYREF); }
bool IsText(DBTYPE type) { return BaseType(type) == DBTYPE_STR || BaseType(type) == DBTYPE_WSTR; }

VARTYPE VarTypeOf(DBTYPE type) {
  switch (type) {
    case DBTYPE_I2: return VT_I2;
    case DBTYPE_I4: return VT_I4;
    case DBTYPE_I8: return VT_I8;
    case DBTYPE_UI1: return VT_UI1;
    case DBTYPE_R4: return VT_R4;
    case DBTYPE_R8: return VT_R8;
    case DBTYPE_DATE: return VT_DATE;
    case DBTYPE_BOOL: return VT_BOOL;
    default: return VT_EMPTY;
  }
}

void SetLength(const DBBINDING& binding, BYTE* record, DBLENGTH length) {
  if (binding.dwPart & DBPART_LENGTH) Put(record, binding.obLength, length);
}

// Cuts bytes of UTF-8 text to at most limit, never inside a character.
size_t Utf8Prefix(const char* text, size_t size, size_t limit) {
  if (size <= limit) return size;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

template <class Char>
DBSTATUS PutText(const DBBINDING& binding, BYTE* record, const Char* text, size_t chars) {
  const DBLENGTH bytes = chars * sizeof(Char);
  SetLength(binding, record, bytes);
  if (binding.wType & DBTYPE_BYREF) {
    auto* copy = static_cast<Char*>(CoTaskMemAlloc(bytes + sizeof(Char)));
    if (copy == nullptr) return DBSTATUS_E_CANTCREATE;
    std::memcpy(copy, text, bytes);
    copy[chars] = Char();
    Put(record, binding.obValue, copy);
    return DBSTATUS_S_OK;
  }
  const size_t capacity = binding.cbMaxLen / sizeof(Char);
  if (capacity == 0) return chars == 0 ? DBSTATUS_S_OK : DBSTATUS_S_TRUNCATED;
  size_t kept = chars < capacity ? chars : capacity - 1;
  if constexpr (sizeof(Char) == 1) kept = Utf8Prefix(text, chars, kept);
  std::memcpy(record + binding.obValue, text, kept * sizeof(Char));
  const Char zero = Char();
  std::memcpy(record + binding.obValue + kept * sizeof(Char), &zero, sizeof zero);
  return kept == chars ? DBSTATUS_S_OK : DBSTATUS_S_TRUNCATED;
}

// The column as a VARIANT by its storage class; VT_EMPTY for NULL.
HRESULT ColumnVariant(sqlite3_stmt* statement, int column, VARIANT& value) {
  VariantInit(&value);
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
      const sqlite3_int64 number = sqlite3_column_int64(statement, column);
      if (number >= std::numeric_limits<LONG>::min() && number <= std::numeric_limits<LONG>::max()) {
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(number);
      } else {
        value.vt = VT_I8;
        value.llVal = number;
      }
      return S_OK;
    }
    case SQLITE_FLOAT:
      value.vt = VT_R8;
      value.dblVal = sqlite3_column_double(statement, column);
      return S_OK;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const std::wstring wide = text::ToWide(std::string_view(text, sqlite3_column_bytes(statement, column)));
      value.vt = VT_BSTR;
      value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      return value.bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    case SQLITE_BLOB: {
      const int size = sqlite3_column_bytes(statement, column);
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
      if (array == nullptr) return E_OUTOFMEMORY;
      void* data = nullptr;
      SafeArrayAccessData(array, &data);
      if (size > 0) std::memcpy(data, sqlite3_column_blob(statement, column), size);
      SafeArrayUnaccessData(array);
      value.vt = VT_ARRAY | VT_UI1;
      value.parray = array;
      return S_OK;
    }
    default:
      return S_OK;
  }
}

DBSTATUS StatusOfConversion(HRESULT hr) {
  if (SUCCEEDED(hr)) return DBSTATUS_S_OK;
  return hr == DISP_E_OVERFLOW ? DBSTATUS_E_DATAOVERFLOW : DBSTATUS_E_CANTCONVERTVALUE;
}

// Writes a converted scalar into the record.
DBSTATUS PutScalar(const DBBINDING& binding, BYTE* record, const VARIANT& value) {
  switch (binding.wType) {
    case DBTYPE_I2: Put(record, binding.obValue, value.iVal); break;
    case DBTYPE_I4: Put(record, binding.obValue, value.lVal); break;
    case DBTYPE_I8: Put(record, binding.obValue, value.llVal); break;
    case DBTYPE_UI1: Put(record, binding.obValue, value.bVal); break;
    case DBTYPE_R4: Put(record, binding.obValue, value.fltVal); break;
    case DBTYPE_R8: Put(record, binding.obValue, value.dblVal); break;
    case DBTYPE_DATE: Put(record, binding.obValue, value.date); break;
    case DBTYPE_BOOL: Put(record, binding.obValue, static_cast<VARIANT_BOOL>(value.boolVal ? VARIANT_TRUE : 0)); break;
    default: return DBSTATUS_E_CANTCONVERTVALUE;
  }
  SetLength(binding, record, ValueSize(binding));
  return DBSTATUS_S_OK;
}

DBSTATUS FetchScalar(sqlite3_stmt* statement, int column, int storage, const DBBINDING& binding, BYTE* record) {
  // The common cases go without a VARIANT: whole numbers into integers, numbers into reals.
  if (storage == SQLITE_INTEGER && (binding.wType == DBTYPE_I4 || binding.wType == DBTYPE_BOOL)) {
    const sqlite3_int64 number = sqlite3_column_int64(statement, column);
    if (binding.wType == DBTYPE_BOOL) {
      Put(record, binding.obValue, static_cast<VARIANT_BOOL>(number != 0 ? VARIANT_TRUE : 0));
    } else {
      if (number < std::numeric_limits<LONG>::min() || number > std::numeric_limits<LONG>::max())
        return DBSTATUS_E_DATAOVERFLOW;
      Put(record, binding.obValue, static_cast<LONG>(number));
    }
    SetLength(binding, record, ValueSize(binding));
    return DBSTATUS_S_OK;
  }
  if ((storage == SQLITE_FLOAT || storage == SQLITE_INTEGER) &&
      (binding.wType == DBTYPE_R8 || binding.wType == DBTYPE_DATE)) {
    Put(record, binding.obValue, sqlite3_column_double(statement, column));
    SetLength(binding, record, ValueSize(binding));
    return DBSTATUS_S_OK;
  }
  VARIANT source;
  HRESULT hr = ColumnVariant(statement, column, source);
  if (FAILED(hr)) return DBSTATUS_E_CANTCREATE;
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, &source, 0, VarTypeOf(binding.wType));
  VariantClear(&source);
  if (FAILED(hr)) return StatusOfConversion(hr);
  return PutScalar(binding, record, converted);
}

DBSTATUS FetchValue(sqlite3_stmt* statement, int column, int storage, const DBBINDING& binding, BYTE* record) {
  switch (BaseType(binding.wType)) {
    case DBTYPE_STR: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return PutText(binding, record, text != nullptr ? text : "", sqlite3_column_bytes(statement, column));
    }
    case DBTYPE_WSTR: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const std::wstring wide = text::ToWide(std::string_view(text != nullptr ? text : "",
                                                              sqlite3_column_bytes(statement, column)));
      return PutText(binding, record, wide.c_str(), wide.size());
    }
    case DBTYPE_BYTES: {
      const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(statement, column));
      const size_t size = sqlite3_column_bytes(statement, column);
      SetLength(binding, record, size);
      const size_t kept = size < binding.cbMaxLen ? size : binding.cbMaxLen;
      if (kept > 0) std::memcpy(record + binding.obValue, bytes, kept);
      return kept == size ? DBSTATUS_S_OK : DBSTATUS_S_TRUNCATED;
    }
    case DBTYPE_VARIANT: {
      VARIANT value;
      if (FAILED(ColumnVariant(statement, column, value))) return DBSTATUS_E_CANTCREATE;
      Put(record, binding.obValue, value);
      SetLength(binding, record, sizeof(VARIANT));
      return DBSTATUS_S_OK;
    }
    case DBTYPE_IUNKNOWN: {
      const bool isBlob = storage == SQLITE_BLOB;
      const void* bytes = isBlob ? sqlite3_column_blob(statement, column) : sqlite3_column_text(statement, column);
      const size_t size = sqlite3_column_bytes(statement, column);
      ISequentialStream* stream = nullptr;
      if (FAILED(CBlobStream::Create(bytes, size, &stream))) return DBSTATUS_E_CANTCREATE;
      Put(record, binding.obValue, static_cast<IUnknown*>(stream));
      SetLength(binding, record, size);
      return DBSTATUS_S_OK;
    }
    default:
      return FetchScalar(statement, column, storage, binding, record);
  }
}

// Where a parameter's text lies and how many bytes it has, read within the client's buffer.
DBSTATUS ParameterBytes(const DBBINDING& binding, const BYTE* record, const BYTE*& data, size_t& bytes) {
  const bool byRef = (binding.wType & DBTYPE_BYREF) != 0;
  const bool wide = BaseType(binding.wType) == DBTYPE_WSTR;
  data = byRef ? Get<const BYTE*>(record, binding.obValue) : record + binding.obValue;
  if (data == nullptr) return DBSTATUS_E_BADSTATUS;
  if (binding.dwPart & DBPART_LENGTH) {
    bytes = Get<DBLENGTH>(record, binding.obLength);
    if (!byRef && bytes > binding.cbMaxLen) return DBSTATUS_E_BADSTATUS;
  } else if (wide) {
    const auto* chars = reinterpret_cast<const wchar_t*>(data);
    bytes = (byRef ? std::wcslen(chars) : wcsnlen(chars, binding.cbMaxLen / sizeof(wchar_t))) * sizeof(wchar_t);
  } else {
    const auto* chars = reinterpret_cast<const char*>(data);
    bytes = byRef ? std::strlen(chars) : strnlen(chars, binding.cbMaxLen);
  }
  return DBSTATUS_S_OK;
}

int BindVariant(sqlite3_stmt* statement, int index, const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: return sqlite3_bind_null(statement, index);
    case VT_I2: return sqlite3_bind_int(statement, index, value.iVal);
    case VT_I4: return sqlite3_bind_int(statement, index, value.lVal);
    case VT_I8: return sqlite3_bind_int64(statement, index, value.llVal);
    case VT_UI1: return sqlite3_bind_int(statement, index, value.bVal);
    case VT_BOOL: return sqlite3_bind_int(statement, index, value.boolVal ? VARIANT_TRUE : 0);
    case VT_R4: return sqlite3_bind_double(statement, index, value.fltVal);
    case VT_R8: return sqlite3_bind_double(statement, index, value.dblVal);
    case VT_DATE: return sqlite3_bind_double(statement, index, value.date);
    default: {
      VARIANT text;
      VariantInit(&text);
      if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return SQLITE_MISMATCH;
      const std::string utf8 = text::ToUtf8(std::wstring_view(text.bstrVal, SysStringLen(text.bstrVal)));
      VariantClear(&text);
      return sqlite3_bind_text(statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
  }
}

}  // namespace

bool IsSupportedBindingType(DBTYPE type) {
  switch (type) {
    case DBTYPE_STR | DBTYPE_BYREF:
    case DBTYPE_WSTR | DBTYPE_BYREF:
    case DBTYPE_I2: case DBTYPE_I4: case DBTYPE_I8: case DBTYPE_UI1: case DBTYPE_R4: case DBTYPE_R8:
    case DBTYPE_DATE: case DBTYPE_BOOL: case DBTYPE_STR: case DBTYPE_WSTR: case DBTYPE_BYTES:
    case DBTYPE_VARIANT: case DBTYPE_IUNKNOWN:
      return true;
    default:
      return false;
  }
}

size_t ValueSize(const DBBINDING& binding) {
  if (binding.wType & DBTYPE_BYREF) return sizeof(void*);
  switch (binding.wType) {
    case DBTYPE_I2: case DBTYPE_BOOL: return 2;
    case DBTYPE_I4: case DBTYPE_R4: return 4;
    case DBTYPE_I8: case DBTYPE_R8: case DBTYPE_DATE: return 8;
    case DBTYPE_UI1: return 1;
    case DBTYPE_VARIANT: return sizeof(VARIANT);
    case DBTYPE_IUNKNOWN: return sizeof(IUnknown*);
    default: return binding.cbMaxLen;  // texts and bytes
  }
}

DBSTATUS ClientStatus(const DBBINDING& binding, const BYTE* record) {
  return (binding.dwPart & DBPART_STATUS) ? Get<DBSTATUS>(record, binding.obStatus) : DBSTATUS_S_OK;
}

DBSTATUS FetchColumn(sqlite3_stmt* statement, int column, const DBBINDING& binding, BYTE* record) {
  DBSTATUS status = DBSTATUS_S_OK;
  const int storage = sqlite3_column_type(statement, column);
  if (storage == SQLITE_NULL) {
    SetLength(binding, record, 0);
    if (binding.dwPart & DBPART_STATUS) {
      status = DBSTATUS_S_ISNULL;
      if ((binding.dwPart & DBPART_VALUE) && binding.wType == DBTYPE_VARIANT) {
        VARIANT null;
        VariantInit(&null);
        null.vt = VT_NULL;
        Put(record, binding.obValue, null);
      }
    } else if (binding.dwPart & DBPART_VALUE) {
      std::memset(record + binding.obValue, 0, ValueSize(binding));
    }
  } else if (binding.dwPart & DBPART_VALUE) {
    status = FetchValue(statement, column, storage, binding, record);
  } else {
    SetLength(binding, record, sqlite3_column_bytes(statement, column));
  }
  if (binding.dwPart & DBPART_STATUS) Put(record, binding.obStatus, status);
  return status;
}

DBSTATUS BindParameter(sqlite3_stmt* statement, int index, const DBBINDING& binding, const BYTE* record) {
  const DBSTATUS given = ClientStatus(binding, record);
  int rc = SQLITE_OK;
  if (given == DBSTATUS_S_ISNULL) {
    rc = sqlite3_bind_null(statement, index);
  } else if (given != DBSTATUS_S_OK) {
    return DBSTATUS_E_BADSTATUS;
  } else if (!(binding.dwPart & DBPART_VALUE)) {
    return DBSTATUS_E_UNAVAILABLE;
  } else if (binding.wType == DBTYPE_I4) {
    rc = sqlite3_bind_int(statement, index, Get<LONG>(record, binding.obValue));
  } else if (binding.wType == DBTYPE_BOOL) {
    rc = sqlite3_bind_int(statement, index, Get<VARIANT_BOOL>(record, binding.obValue) ? VARIANT_TRUE : 0);
  } else if (IsText(binding.wType)) {
    const BYTE* data = nullptr;
    size_t bytes = 0;
    const DBSTATUS status = ParameterBytes(binding, record, data, bytes);
    if (status != DBSTATUS_S_OK) return status;
    if (BaseType(binding.wType) == DBTYPE_WSTR) {
      std::wstring chars(bytes / sizeof(wchar_t), L'\0');
      std::memcpy(chars.data(), data, chars.size() * sizeof(wchar_t));
      const std::string text = text::ToUtf8(chars);
      rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_text(statement, index, reinterpret_cast<const char*>(data), static_cast<int>(bytes),
                             SQLITE_TRANSIENT);
    }
  } else if (binding.wType == DBTYPE_BYTES) {
    size_t size = binding.cbMaxLen;
    if (binding.dwPart & DBPART_LENGTH) {
      size = Get<DBLENGTH>(record, binding.obLength);
      if (size > binding.cbMaxLen) return DBSTATUS_E_BADSTATUS;
    }
    rc = sqlite3_bind_blob(statement, index, record + binding.obValue, static_cast<int>(size), SQLITE_TRANSIENT);
  } else if (binding.wType == DBTYPE_IUNKNOWN) {
    auto* unknown = Get<IUnknown*>(record, binding.obValue);
    CComPtr<ISequentialStream> stream;
    if (unknown == nullptr || FAILED(unknown->QueryInterface(&stream))) return DBSTATUS_E_CANTCONVERTVALUE;
    std::string bytes;
    if (FAILED(ReadWholeStream(stream, bytes))) return DBSTATUS_E_CANTCONVERTVALUE;
    rc = sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  } else if (binding.wType == DBTYPE_VARIANT) {
    rc = BindVariant(statement, index, Get<VARIANT>(record, binding.obValue));
  } else {
    VARIANT value;
    VariantInit(&value);
    value.vt = VarTypeOf(binding.wType);
    std::memcpy(&value.llVal, record + binding.obValue, ValueSize(binding));
    rc = BindVariant(statement, index, value);
  }
  if (rc == SQLITE_MISMATCH) return DBSTATUS_E_CANTCONVERTVALUE;
  return rc == SQLITE_OK ? DBSTATUS_S_OK : DBSTATUS_E_CANTCREATE;
}

}  // namespace platform::oledb
