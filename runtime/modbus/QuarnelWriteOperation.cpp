/*
 * Runs a write in two phases over one query tree. Prepare collects the coil and holding register
 * ranges that are added through AddCoils and AddHoldingRegisters; CompleteWrite then has the base
 * class place the values through SetRegisters and SetCoils, runs the tree and turns port failures
 * into item errors. m_writing ties each placement to the item being written, and m_placedPorts
 * carries that link until the run is over.
 */
#include "runtime/modbus/QuarnelWriteOperation.h"

#include <new>

#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/WriteLock.h"

STDMETHODIMP CQuarnelWriteOperation::Prepare(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                             IKeldaItem** items) {
  return ReportItems(kRangeWrite, {{kRegisterCoils, &m_coils}, {kRegisterHoldingRegisters, &m_holdingRegisters}},
                     [&] { return COPCWriteOperation::Prepare(source, count, serverHandles, items); });
}

HRESULT CQuarnelWriteOperation::CompleteWrite(DWORD count, const VARIANT* values, HRESULT* errors) {
  CWriteLock lock(&m_lock);
  // What an earlier run left would otherwise be charged to this write's items by
  // ReportPortFailures.
  m_result.reset();
  m_placedPorts.clear();
  const HRESULT placed = COPCWriteOperation::CompleteWrite(count, values, errors);
  if (FAILED(placed)) return placed;
  const HRESULT run = RunQueryTree(Scanner());
  m_query.reset();
  // Needs the run's outcome and m_placedPorts together, so it stands after the run and before the
  // clear.
  const bool portFailed = SUCCEEDED(run) && ReportPortFailures(errors);
  m_placedPorts.clear();
  if (FAILED(run)) return run;
  return portFailed ? S_FALSE : placed;
}

HRESULT CQuarnelWriteOperation::CompleteWriteItem(IKeldaTag* tag, DWORD key, FILETIME timeStamp, WORD quality,
                                                  const VARIANT* value) {
  CWriteLock lock(&m_lock);
  const ItemKey item(tag, key);
  // m_writing points at a local, so it must be cleared before this returns. NotePlacement takes
  // m_lock again during the call below, so the lock must allow re-entry by its thread.
  m_writing = &item;
  const HRESULT hr = COPCWriteOperation::CompleteWriteItem(tag, key, timeStamp, quality, value);
  m_writing = nullptr;
  return hr;
}

HRESULT CQuarnelWriteOperation::NotePlacement(IQuarnelDevice* device) {
  CWriteLock lock(&m_lock);
  if (m_writing == nullptr) return S_OK;
  CComPtr<IQuarnelPort> port;
  const HRESULT hr = device->GetPort(&port);
  if (FAILED(hr)) return hr;
  try {
    // The set keeps a port once, however many ranges the item places for it.
    m_placedPorts[*m_writing].insert(port);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

bool CQuarnelWriteOperation::ReportPortFailures(HRESULT* errors) {
  if (!m_result) return false;
  bool reported = false;
  for (const SEntry& entry : Entries()) {
    const auto placed = m_placedPorts.find(ItemKey(entry.tag, entry.key));
    if (placed == m_placedPorts.end()) continue;
    HRESULT failure = S_OK;
    // Stops at the first failed port, so an item spread over several ports gets one failure code.
    for (auto port = placed->second.begin(); port != placed->second.end() && SUCCEEDED(failure); ++port)
      failure = m_result->PortFailure(*port);
    if (SUCCEEDED(failure)) continue;
    for (DWORD p : Positions(entry)) {
      // An error the item already has is kept and does not count as reported.
      if (FAILED(errors[p])) continue;
      errors[p] = failure;
      reported = true;
    }
  }
  return reported;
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
  // The port is noted before the values are placed, so a device that cannot name its port gets no
  // values.
  const HRESULT noted = NotePlacement(device);
  if (FAILED(noted)) return noted;
  return PlaceValues(device, registerType, start, count, [&](CQuarnelRangeQuery& query, WORD address, WORD n, WORD done) {
    return query.SetRegisters(address, n, values + done);
  });
}

STDMETHODIMP CQuarnelWriteOperation::SetCoils(IQuarnelDevice* device, LONG registerType, WORD start, WORD count,
                                              const LONG* values) {
  if (device == nullptr || (count > 0 && values == nullptr)) return E_POINTER;
  const HRESULT noted = NotePlacement(device);
  if (FAILED(noted)) return noted;
  // Each call fills one query's part of the range; done is where that part starts in the caller's
  // values.
  return PlaceValues(device, registerType, start, count, [&](CQuarnelRangeQuery& query, WORD address, WORD n, WORD done) {
    return query.SetCoils(address, n, values + done);
  });
}
