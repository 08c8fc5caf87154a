#pragma once
// The record of one table's row as the loaders read it: the columns that T's column map binds, each
// with a status (T's own where it binds one), so that a NULL can be told from 0 and given the
// column's default (FillNulls). A NULL in a column without a default stays NULL for a status of T's
// own (the row handlers tell it from 0) and reads as 0 otherwise.

#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/oledb/AccessorBase.h"
#include "runtime/configload/ColumnDefaults.h"

template <class T>
class CRowAccessor : public CAccessorBase {
  static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>,
                "a record is a plain struct that can be zeroed");
  // More than any table the runtime reads.
  static constexpr size_t kMaxColumns = 64;
  struct SRow {
    T record;
    DBSTATUS statuses[kMaxColumns];
  };

 public:
  CRowAccessor() {
    m_pBuffer = &m_row;
    ClearRecord();
  }

  const T& Record() const { return m_row.record; }
  void ClearRecord() { std::memset(&m_row, 0, sizeof(m_row)); }

  HRESULT BindColumns(IUnknown* rowset) {
    m_bindings.clear();
    T::GetColumnBindings(m_bindings);
    if (m_bindings.size() > kMaxColumns) return E_UNEXPECTED;
    for (size_t i = 0; i < m_bindings.size(); ++i) {
      DBBINDING& binding = m_bindings[i];
      if ((binding.dwPart & DBPART_STATUS) != 0) continue;
      binding.dwPart |= DBPART_STATUS;
      binding.obStatus = offsetof(SRow, statuses) + i * sizeof(DBSTATUS);
    }
    return AddColumnAccessor(rowset, m_bindings, sizeof(SRow));
  }

  HRESULT BindParameters(ICommand*, DBPARAMS* pParams) {
    *pParams = DBPARAMS{};
    return S_OK;
  }

  // Whether the row read last has a NULL.
  bool HasNulls() const {
    for (size_t i = 0; i < m_bindings.size(); ++i)
      if (Status(i) == DBSTATUS_S_ISNULL) return true;
    return false;
  }

  void FillNulls(const CColumnDefaults& defaults) {
    auto* row = reinterpret_cast<BYTE*>(&m_row);
    for (size_t i = 0; i < m_bindings.size(); ++i) {
      if (Status(i) == DBSTATUS_S_ISNULL && defaults.Write(m_bindings[i], row))
        std::memcpy(row + m_bindings[i].obStatus, &kFilled, sizeof kFilled);
    }
  }

 private:
  static constexpr DBSTATUS kFilled = DBSTATUS_S_OK;

  DBSTATUS Status(size_t binding) const {
    DBSTATUS status = DBSTATUS_S_OK;
    std::memcpy(&status, reinterpret_cast<const BYTE*>(&m_row) + m_bindings[binding].obStatus, sizeof status);
    return status;
  }

  SRow m_row;
  std::vector<DBBINDING> m_bindings;
};
