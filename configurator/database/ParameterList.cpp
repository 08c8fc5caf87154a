/*
 * Turns a list of typed VARIANT values into bound statement parameters. AddParameter only stores
 * entries; BindParameters converts each through Prepare, sums the sizes, allocates one zeroed
 * block and fills it while registering the addresses with the accessor. The accessor then points
 * into memory the list owns, so the list must outlive the statement's execution. The entries
 * survive a binding, so the same list can be bound again.
 */
#include "configurator/database/ParameterList.h"

#include <cstring>
#include <new>
#include <string>

#include "configurator/database/OLEDBException.h"
#include "configurator/database/ValueConversion.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"

namespace {

// Every parameter begins on an 8-byte boundary: its status, its length, then its value.
constexpr size_t kStatusOffset = 0;
constexpr size_t kLengthOffset = 8;
constexpr size_t kValueOffset = 16;

// Rounds up to a multiple of 8: 0 stays 0, 3 becomes 8, 8 stays 8 and 9 becomes 16.
constexpr size_t RoundUp(size_t size) { return (size + 7) & ~size_t{7}; }

// The value converted to what its binding holds; the binding's type may change (a real column
// binds as a double).
struct SParameterValue {
  DBTYPE type;
  CComVariant value;
  std::string utf8;
  std::wstring wide;
  size_t size = 0;  // bytes of the value part
};

[[noreturn]] void CannotBind(const VARIANT& value, VARTYPE wanted) {
  ThrowOleDbException(nullptr, GUID_NULL, 50019, {GetVarTypeName(value.vt), GetVarTypeName(wanted), ""});
}

CComVariant Converted(const VARIANT& value, VARTYPE wanted) {
  CComVariant result;
  if (FAILED(VariantChangeType(&result, &value, 0, wanted))) CannotBind(value, wanted);
  return result;
}

// The length comes from the BSTR itself, so a null character inside the text does not cut it
// short.
std::wstring WideOf(const CComVariant& text) { return std::wstring(text.bstrVal, SysStringLen(text.bstrVal)); }

// Settles the bound type and the exact byte count before any buffer exists. A by-reference text
// counts as one pointer, an in-place text as its bytes without terminator.
SParameterValue Prepare(const ParameterList::Entry& entry) {
  SParameterValue parameter;
  parameter.type = entry.type;
  const DBTYPE base = static_cast<DBTYPE>(entry.type & ~DBTYPE_BYREF);
  if (base == DBTYPE_STR || base == DBTYPE_WSTR) {
    const std::wstring text = WideOf(Converted(entry.value, VT_BSTR));
    if (base == DBTYPE_STR) {
      parameter.utf8 = platform::text::ToUtf8(text);
      parameter.size = (entry.type & DBTYPE_BYREF) ? sizeof(void*) : parameter.utf8.size();
    } else {
      parameter.wide = text;
      parameter.size = (entry.type & DBTYPE_BYREF) ? sizeof(void*) : text.size() * sizeof(wchar_t);
    }
    return parameter;
  }
  VARTYPE wanted = DbTypeToVarType(entry.type);
  if (entry.type == DBTYPE_R4 || entry.type == DBTYPE_R8 || entry.type == DBTYPE_DATE) {
    // A real is bound as a double whatever its column's width.
    parameter.type = entry.type == DBTYPE_DATE ? DBTYPE_DATE : DBTYPE_R8;
    wanted = entry.type == DBTYPE_DATE ? VT_DATE : VT_R8;
  }
  // Only scalar values fit the fixed slot; a type that maps to nothing, to a VARIANT or to an
  // array is refused here.
  if (wanted == VT_EMPTY || wanted == VT_VARIANT || (wanted & VT_ARRAY)) CannotBind(entry.value, wanted);
  parameter.value = Converted(entry.value, wanted);
  switch (wanted) {
    case VT_I2:
    case VT_BOOL:
      parameter.size = 2;
      break;
    case VT_I4:
      parameter.size = 4;
      break;
    case VT_UI1:
      parameter.size = 1;
      break;
    default:
      parameter.size = 8;
      break;
  }
  return parameter;
}

}  // namespace

ParameterList::~ParameterList() { FreeParameterBuffers(*this); }

void AddParameter(ParameterList& list, const VARIANT& value, DBTYPE type) {
  ParameterList::Entry entry{CComVariant(value), type};
  if (type == DBTYPE_VARIANT && value.vt == VT_BSTR) entry.type = DBTYPE_STR;
  list.entries_.push_back(std::move(entry));
}

// Resets the pointer and empties the copies, so calling it again, as the destructor does after a
// binding, frees nothing twice.
void FreeParameterBuffers(ParameterList& list) {
  CoTaskMemFree(list.buffer_);
  list.buffer_ = nullptr;
  for (void* copy : list.copies_) CoTaskMemFree(copy);
  list.copies_.clear();
}

void BindParameters(ParameterList& list, CManualAccessor& accessor) {
  FreeParameterBuffers(list);
  // All values are converted first because the block is allocated once. An in-place text of 3
  // bytes adds 16 + 8 = 24; an empty one adds 16.
  std::vector<SParameterValue> values;
  size_t total = 0;
  for (const ParameterList::Entry& entry : list.entries_) {
    values.push_back(Prepare(entry));
    total += kValueOffset + RoundUp(values.back().size);
  }
  if (total == 0) return;
  list.buffer_ = static_cast<BYTE*>(CoTaskMemAlloc(total));
  if (list.buffer_ == nullptr) throw std::bad_alloc();
  std::memset(list.buffer_, 0, total);
  if (FAILED(accessor.CreateParameterAccessor(values.size(), list.buffer_, total))) throw std::bad_alloc();
  BYTE* at = list.buffer_;
  DBORDINAL ordinal = 0;
  for (SParameterValue& parameter : values) {
    const DBSTATUS status = DBSTATUS_S_OK;
    DBLENGTH length = parameter.size;
    BYTE* value = at + kValueOffset;
    const bool byRef = (parameter.type & DBTYPE_BYREF) != 0;
    const DBTYPE base = static_cast<DBTYPE>(parameter.type & ~DBTYPE_BYREF);
    if (base == DBTYPE_STR || base == DBTYPE_WSTR) {
      const void* bytes = base == DBTYPE_STR ? static_cast<const void*>(parameter.utf8.data())
                                             : static_cast<const void*>(parameter.wide.data());
      const size_t count = base == DBTYPE_STR ? parameter.utf8.size() : parameter.wide.size() * sizeof(wchar_t);
      length = count;
      if (byRef) {
        const size_t terminator = base == DBTYPE_STR ? 1 : sizeof(wchar_t);
        void* copy = CoTaskMemAlloc(count + terminator);
        if (copy == nullptr) throw std::bad_alloc();
        // Once listed, the copy is released with the list even if a later parameter throws.
        list.copies_.push_back(copy);
        std::memcpy(copy, bytes, count);
        std::memset(static_cast<BYTE*>(copy) + count, 0, terminator);
        std::memcpy(value, &copy, sizeof copy);
      } else if (count > 0) {
        std::memcpy(value, bytes, count);
      }
    } else if (parameter.size > 0) {
      // The members of a VARIANT's union share one address, so copying 1, 2, 4 or 8 bytes from
      // llVal yields whichever member was set.
      std::memcpy(value, &parameter.value.llVal, parameter.size);
      length = 0;
    }
    std::memcpy(at + kStatusOffset, &status, sizeof status);
    std::memcpy(at + kLengthOffset, &length, sizeof length);
    accessor.AddParameterEntry(++ordinal, parameter.type, parameter.size, value, at + kLengthOffset,
                               at + kStatusOffset);
    // This stride must match the sum that sized the block, or later parameters would run past its
    // end.
    at += kValueOffset + RoundUp(parameter.size);
  }
}
