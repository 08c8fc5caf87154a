#pragma once
// An accessor that binds whatever columns the rowset has, each as a VARIANT with its status:
// for single values that no record declares (SELECT COUNT(*), SELECT MAX(...), @@IDENTITY).
// Columns are numbered from 1. GetValue converts the value to the type asked for and answers
// false for a column that does not exist, a NULL (DBSTATUS_S_ISNULL) or a value that does not
// convert.

#include <string>
#include <type_traits>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/oledb/AccessorBase.h"

class CDynamicAccessor : public CAccessorBase {
 public:
  HRESULT BindColumns(IUnknown* pRowset);
  HRESULT BindParameters(ICommand*, DBPARAMS* pParams) {
    *pParams = DBPARAMS{};
    return S_OK;
  }

  DBORDINAL GetColumnCount() const { return m_columns.size(); }
  // Null for a column that does not exist.
  LPCOLESTR GetColumnName(DBORDINAL nColumn) const;
  // The type the provider reports for the column.
  bool GetColumnType(DBORDINAL nColumn, DBTYPE* pType) const;
  bool GetStatus(DBORDINAL nColumn, DBSTATUS* pStatus) const;
  // The value as fetched; null for a column that does not exist.
  const VARIANT* GetValue(DBORDINAL nColumn) const;

  template <class T>
  bool GetValue(DBORDINAL nColumn, T* pData) const {
    VARTYPE type = VT_EMPTY;
    if constexpr (std::is_same_v<T, std::int16_t>) type = VT_I2;
    else if constexpr (std::is_same_v<T, std::int32_t>) type = VT_I4;
    else if constexpr (std::is_same_v<T, double>) type = VT_R8;
    else static_assert(!sizeof(T), "GetValue reads 16- and 32-bit integers and doubles");
    VARIANT converted;
    VariantInit(&converted);
    if (!Convert(nColumn, type, &converted)) return false;
    if constexpr (std::is_same_v<T, std::int16_t>) *pData = converted.iVal;
    else if constexpr (std::is_same_v<T, std::int32_t>) *pData = converted.lVal;
    else *pData = converted.dblVal;
    return true;
  }

 private:
  struct Slot {
    VARIANT value;
    DBSTATUS status;
  };
  struct Column {
    std::wstring name;
    DBTYPE type;
  };
  // The non-NULL value of the column converted to type into *pResult.
  bool Convert(DBORDINAL nColumn, VARTYPE type, VARIANT* pResult) const;

  std::vector<Column> m_columns;
  std::vector<Slot> m_slots;
};
