/*
 * Turns the value, length and status pointers a caller supplies into OLE DB bindings, which hold
 * offsets from the start of a buffer. Columns and parameters are two separate sets filled by the
 * same code; starting a set replaces its earlier entries, and the bind calls hand it to the rowset
 * or the command. A bad pointer is remembered when its entry is added and reported only at
 * binding.
 */
#include "platform/oledb/ManualAccessor.h"

#include "platform/oledb/Accessor.h"

namespace {

// The offset of part inside [buffer, buffer + size) that holds bytes of it; false outside.
bool OffsetIn(const void* buffer, DBLENGTH size, const void* part, DBLENGTH bytes, DBBYTEOFFSET* offset) {
  const auto base = reinterpret_cast<uintptr_t>(buffer);
  const auto at = reinterpret_cast<uintptr_t>(part);
  // Comparing by subtraction avoids an overflow of at + bytes. With size 100, a part 96 bytes in
  // and 8 long fails because 8 > 4, while one 92 bytes in passes with offset 92.
  if (buffer == nullptr || at < base || at - base > size || bytes > size - (at - base)) return false;
  *offset = at - base;
  return true;
}

}  // namespace

HRESULT CManualAccessor::CreateAccessor(DBCOUNTITEM nBindEntries, void* pBuffer, DBLENGTH nBufferSize) {
  m_columns = Entries{pBuffer, nBufferSize, {}, false};
  m_columns.bindings.reserve(nBindEntries);
  m_pBuffer = pBuffer;
  return S_OK;
}

HRESULT CManualAccessor::CreateParameterAccessor(DBCOUNTITEM nBindEntries, void* pBuffer, DBLENGTH nBufferSize) {
  m_parameters = Entries{pBuffer, nBufferSize, {}, false};
  m_parameters.bindings.reserve(nBindEntries);
  return S_OK;
}

void CManualAccessor::AddBindEntry(DBORDINAL nOrdinal, DBTYPE wType, DBLENGTH nColumnSize, void* pData,
                                   void* pLength, void* pStatus) {
  Add(m_columns, nOrdinal, wType, nColumnSize, pData, pLength, pStatus, DBPARAMIO_NOTPARAM);
}

void CManualAccessor::AddParameterEntry(DBORDINAL nOrdinal, DBTYPE wType, DBLENGTH nColumnSize, void* pData,
                                        void* pLength, void* pStatus, DBPARAMIO eParamIO) {
  Add(m_parameters, nOrdinal, wType, nColumnSize, pData, pLength, pStatus, eParamIO);
}

void CManualAccessor::Add(Entries& entries, DBORDINAL ordinal, DBTYPE type, DBLENGTH size, void* data, void* length,
                          void* status, DBPARAMIO io) {
  // Stream entries are given the address of this object's own m_stream, so the object must stay in
  // place while the bindings are used.
  DBBINDING binding = platform::oledb::MakeBinding(ordinal, type, size, 0, 0, 0, DBPART_VALUE, io,
                                                   type == DBTYPE_IUNKNOWN ? &m_stream : nullptr);
  bool inside = data != nullptr && OffsetIn(entries.buffer, entries.size, data, size, &binding.obValue);
  if (length != nullptr) {
    inside = inside && OffsetIn(entries.buffer, entries.size, length, sizeof(DBLENGTH), &binding.obLength);
    binding.dwPart |= DBPART_LENGTH;
  }
  if (status != nullptr) {
    inside = inside && OffsetIn(entries.buffer, entries.size, status, sizeof(DBSTATUS), &binding.obStatus);
    binding.dwPart |= DBPART_STATUS;
  }
  // The mark sticks: a later valid entry does not clear it, only a new CreateAccessor or
  // CreateParameterAccessor does.
  if (!inside) entries.bad = true;
  entries.bindings.push_back(binding);
}

HRESULT CManualAccessor::BindColumns(IUnknown* pRowset) {
  if (m_columns.bad) return DB_E_BADBINDINFO;
  // Having no column entries is valid: the rowset then gets no accessor.
  return m_columns.bindings.empty() ? S_OK : AddColumnAccessor(pRowset, m_columns.bindings, m_columns.size);
}

HRESULT CManualAccessor::BindParameters(ICommand* pCommand, DBPARAMS* pParams) {
  *pParams = DBPARAMS{};
  if (m_parameters.bad) return DB_E_BADBINDINFO;
  return SetParameters(pCommand, m_parameters.bindings, m_parameters.buffer, m_parameters.size, pParams);
}
