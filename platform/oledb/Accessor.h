#pragma once
// The accessor over a record class of the caller's: the record's column map binds result
// columns by ordinal into its members, and its parameter map binds members to the "?" marks of
// a command in order. A record is a plain struct:
//
//   struct CPortsRecord {
//     LONG m_ID; char m_Name[201]; DBSTATUS m_NameStatus; VARIANT_BOOL m_Simulate;
//     BEGIN_COLUMN_MAP(CPortsRecord)
//       COLUMN_ENTRY(1, m_ID)
//       COLUMN_ENTRY_STATUS(3, m_Name, m_NameStatus)
//       COLUMN_ENTRY_TYPE(5, DBTYPE_BOOL, m_Simulate)
//     END_COLUMN_MAP()
//   };
//
// COLUMN_ENTRY takes the type from the member: 16-bit integer DBTYPE_I2, 32-bit DBTYPE_I4,
// double DBTYPE_R8, char[n] DBTYPE_STR and wchar_t[n] DBTYPE_WSTR of n characters with the
// terminator, VARIANT DBTYPE_VARIANT. Booleans (VARIANT_BOOL) and dates (DATE) have the layout
// of an integer and a double, so they are named with COLUMN_ENTRY_TYPE. BLOB_ENTRY binds an
// ISequentialStream pointer over a long column. Only the parts an entry names are bound:
// without a status part a NULL reads as the zeroed value. A map is a static member function,
// T::GetColumnBindings (T::GetParamBindings), that appends the record's bindings in map order.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/oledb/AccessorBase.h"

namespace platform::oledb {

template <class T>
constexpr DBTYPE DbTypeOf() {
  using Value = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<Value, std::int16_t>) return DBTYPE_I2;
  else if constexpr (std::is_same_v<Value, std::int32_t>) return DBTYPE_I4;
  else if constexpr (std::is_same_v<Value, double>) return DBTYPE_R8;
  else if constexpr (std::is_same_v<Value, VARIANT>) return DBTYPE_VARIANT;
  else if constexpr (std::is_array_v<Value> && std::is_same_v<std::remove_extent_t<Value>, char>) return DBTYPE_STR;
  else if constexpr (std::is_array_v<Value> && std::is_same_v<std::remove_extent_t<Value>, wchar_t>) return DBTYPE_WSTR;
  else static_assert(!sizeof(T), "no DBTYPE for this member: name one with COLUMN_ENTRY_TYPE");
}

inline DBBINDING MakeBinding(DBORDINAL ordinal, DBTYPE type, DBLENGTH size, DBBYTEOFFSET value,
                             DBBYTEOFFSET length, DBBYTEOFFSET status, DBPART parts, DBPARAMIO io,
                             DBOBJECT* object = nullptr) {
  DBBINDING binding{};
  binding.iOrdinal = ordinal;
  binding.obValue = value;
  binding.obLength = length;
  binding.obStatus = status;
  binding.pObject = object;
  binding.dwPart = parts;
  binding.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
  binding.eParamIO = io;
  binding.cbMaxLen = size;
  binding.wType = type;
  return binding;
}

}  // namespace platform::oledb

#define BEGIN_COLUMN_MAP(x)                                          \
 public:                                                             \
  static void GetColumnBindings(std::vector<DBBINDING>& bindings_) { \
    using record_type = x;                                               \
    [[maybe_unused]] DBPARAMIO paramIO_ = DBPARAMIO_NOTPARAM;
#define END_COLUMN_MAP() }

#define BEGIN_PARAM_MAP(x)                                          \
 public:                                                            \
  static void GetParamBindings(std::vector<DBBINDING>& bindings_) { \
    using record_type = x;                                              \
    [[maybe_unused]] DBPARAMIO paramIO_ = DBPARAMIO_INPUT;
#define SET_PARAM_TYPE(type) paramIO_ = (type);
#define END_PARAM_MAP() }

#define QUARNEL_ENTRY(ordinal, type, size, data, length, status, parts)                                    \
  bindings_.push_back(::platform::oledb::MakeBinding(ordinal, type, size, offsetof(record_type, data), length, \
                                                     status, parts, paramIO_));

#define COLUMN_ENTRY_TYPE_SIZE(ordinal, type, size, data) QUARNEL_ENTRY(ordinal, type, size, data, 0, 0, DBPART_VALUE)
#define COLUMN_ENTRY_TYPE(ordinal, type, data) COLUMN_ENTRY_TYPE_SIZE(ordinal, type, sizeof(record_type::data), data)
#define COLUMN_ENTRY(ordinal, data) \
  COLUMN_ENTRY_TYPE(ordinal, ::platform::oledb::DbTypeOf<decltype(record_type::data)>(), data)
#define COLUMN_ENTRY_TYPE_STATUS(ordinal, type, status, data)                                         \
  QUARNEL_ENTRY(ordinal, type, sizeof(record_type::data), data, 0, offsetof(record_type, status), \
                DBPART_VALUE | DBPART_STATUS)
#define COLUMN_ENTRY_STATUS(ordinal, data, status) \
  COLUMN_ENTRY_TYPE_STATUS(ordinal, ::platform::oledb::DbTypeOf<decltype(record_type::data)>(), status, data)
#define COLUMN_ENTRY_LENGTH_STATUS(ordinal, data, length, status)                                         \
  QUARNEL_ENTRY(ordinal, ::platform::oledb::DbTypeOf<decltype(record_type::data)>(), sizeof(record_type::data), data, \
                offsetof(record_type, length), offsetof(record_type, status), DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS)

// A long column as an ISequentialStream pointer (IUnknown* member) with its length and status.
#define BLOB_ENTRY_LENGTH_STATUS(ordinal, iid, flags, data, length, status)                                  \
  {                                                                                                          \
    static DBOBJECT object_{flags, iid};                                                                     \
    bindings_.push_back(::platform::oledb::MakeBinding(                                                      \
        ordinal, DBTYPE_IUNKNOWN, sizeof(IUnknown*), offsetof(record_type, data), offsetof(record_type, length),     \
        offsetof(record_type, status), DBPART_VALUE | DBPART_LENGTH | DBPART_STATUS, paramIO_, &object_));       \
  }

template <class T>
class CAccessor : public T, public CAccessorBase {
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>,
                "a record is a plain struct that can be zeroed");

 public:
  CAccessor() {
    m_pBuffer = static_cast<T*>(this);
    ClearRecord();
  }

  void ClearRecord() { std::memset(static_cast<T*>(this), 0, sizeof(T)); }

  HRESULT BindColumns(IUnknown* pRowset) {
    std::vector<DBBINDING> bindings;
    if constexpr (requires { T::GetColumnBindings(bindings); }) T::GetColumnBindings(bindings);
    return bindings.empty() ? S_OK : AddColumnAccessor(pRowset, bindings, sizeof(T));
  }

  HRESULT BindParameters(ICommand* pCommand, DBPARAMS* pParams) {
    std::vector<DBBINDING> bindings;
    if constexpr (requires { T::GetParamBindings(bindings); }) T::GetParamBindings(bindings);
    return SetParameters(pCommand, bindings, m_pBuffer, sizeof(T), pParams);
  }
};
