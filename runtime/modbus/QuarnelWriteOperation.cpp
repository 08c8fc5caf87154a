#include "runtime/modbus/QuarnelWriteOperation.h"

#include "runtime/core/util/WriteLock.h"

STDMETHODIMP CQuarnelWriteOperation::Prepare(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                             IKeldaItem** items) {
  return ReportItems(kRangeWrite, {{kRegisterCoils, &m_coils}, {kRegisterHoldingRegisters, &m_holdingRegisters}},
                     [&] { return COPCWriteOperation::Prepare(source, count, serverHandles, items); });
}

HRESULT CQuarnelWriteOperation::CompleteWrite(DWORD count, const VARIANT* values, HRESULT* errors) {
  CWriteLock lock(&m_lock);
  m_result.reset();
  const HRESULT placed = COPCWriteOperation::CompleteWrite(count, values, errors);
  if (FAILED(placed)) return placed;
  const HRESULT run = RunQueryTree(Scanner());
  m_query.reset();
  return FAILED(run) ? run : placed;
}

STDMETHODIMP CQuarnelWriteOperation::AddCoils(IQuarnelDevice* device, WORD start, WORD count) {
  return AddItemRange(m_coils, device, start, count);
}

STDMETHODIMP CQuarnelWriteOperation::AddHoldingRegisters(IQuarnelDevice* device, WORD start, WORD count) {
  return AddItemRange(m_holdingRegisters, device, start, count);
}

STDMETHODIMP CQuarnelWriteOperation::SetRegisters(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                                                  const WORD* values) {
  if (device == nullptr || (count > 0 && values == nullptr)) return E_POINTER;
  return PlaceValues(device, registerType, start, count, [&](CQuarnelRangeQuery& query, WORD address, WORD n, WORD done) {
    return query.SetRegisters(address, n, values + done);
  });
}

STDMETHODIMP CQuarnelWriteOperation::SetCoils(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                                              const LONG* values) {
  if (device == nullptr || (count > 0 && values == nullptr)) return E_POINTER;
  return PlaceValues(device, registerType, start, count, [&](CQuarnelRangeQuery& query, WORD address, WORD n, WORD done) {
    return query.SetCoils(address, n, values + done);
  });
}
