/*
 * Binds the columns of a rowset whose shape is known only at run time. BindColumns lays out one
 * Slot per column in m_slots and sets that memory as the buffer; the getters then read column
 * values and statuses straight from the slots.
 */
#include "platform/oledb/DynamicAccessor.h"

#include <cstddef>

HRESULT CDynamicAccessor::BindColumns(IUnknown* pRowset) {
  m_columns.clear();
  m_slots.clear();
  m_pBuffer = nullptr;
  CComPtr<IColumnsInfo> info;
  HRESULT hr = pRowset->QueryInterface(&info);
  if (FAILED(hr)) return hr;
  DBORDINAL count = 0;
  DBCOLUMNINFO* columns = nullptr;
  OLECHAR* names = nullptr;
  hr = info->GetColumnInfo(&count, &columns, &names);
  if (FAILED(hr)) return hr;
  std::vector<DBBINDING> bindings(count);
  for (DBORDINAL i = 0; i < count; ++i) {
    m_columns.push_back({columns[i].pwszName != nullptr ? columns[i].pwszName : L"", columns[i].wType});
    DBBINDING& binding = bindings[i];
    binding.iOrdinal = columns[i].iOrdinal;
    // Slots lie one after another as in m_slots: if a Slot took 32 bytes, the third column (i = 2)
    // would start at byte 64.
    binding.obValue = i * sizeof(Slot) + offsetof(Slot, value);
    binding.obStatus = i * sizeof(Slot) + offsetof(Slot, status);
    binding.dwPart = DBPART_VALUE | DBPART_STATUS;
    binding.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
    binding.cbMaxLen = sizeof(VARIANT);
    binding.wType = DBTYPE_VARIANT;
  }
  // The names were copied into m_columns above; pwszName points into the names block freed here.
  CoTaskMemFree(columns);
  CoTaskMemFree(names);
  m_slots.resize(count);
  for (Slot& slot : m_slots) VariantInit(&slot.value);
  // The buffer points into the vector, so m_slots must not be resized until the next bind.
  m_pBuffer = m_slots.data();
  return count == 0 ? S_OK : AddColumnAccessor(pRowset, bindings, count * sizeof(Slot));
}

LPCOLESTR CDynamicAccessor::GetColumnName(DBORDINAL nColumn) const {
  return nColumn >= 1 && nColumn <= m_columns.size() ? m_columns[nColumn - 1].name.c_str() : nullptr;
}

bool CDynamicAccessor::GetColumnType(DBORDINAL nColumn, DBTYPE* pType) const {
  if (nColumn < 1 || nColumn > m_columns.size()) return false;
  *pType = m_columns[nColumn - 1].type;
  return true;
}

bool CDynamicAccessor::GetStatus(DBORDINAL nColumn, DBSTATUS* pStatus) const {
  if (nColumn < 1 || nColumn > m_slots.size()) return false;
  *pStatus = m_slots[nColumn - 1].status;
  return true;
}

const VARIANT* CDynamicAccessor::GetValue(DBORDINAL nColumn) const {
  return nColumn >= 1 && nColumn <= m_slots.size() ? &m_slots[nColumn - 1].value : nullptr;
}

// GetStatus also checks the column number, so the index below is in range. VariantChangeType
// refuses a value that does not fit: 70000 asked for as VT_I2 gives false.
bool CDynamicAccessor::Convert(DBORDINAL nColumn, VARTYPE type, VARIANT* pResult) const {
  DBSTATUS status = DBSTATUS_S_ISNULL;
  if (!GetStatus(nColumn, &status) || status != DBSTATUS_S_OK) return false;
  return SUCCEEDED(VariantChangeType(pResult, &m_slots[nColumn - 1].value, 0, type));
}
