/*
 * Runs the requests of one port, device after device, over the I/O object the scanner gives for
 * it. FindOrAddDevice builds the device queries before the run; Perform then collects their
 * responses in a second port query, using the objects of the earlier run again where the device is
 * the same.
 */
#include "runtime/modbus/QuarnelPortQuery.h"

#include <new>

#include "runtime/core/util/CoreUtils.h"
#include "runtime/modbus/ModbusTrace.h"

CQuarnelDeviceQuery* CQuarnelPortQuery::FindOrAddDevice(LONG kind, IQuarnelDevice* device) {
  std::unique_ptr<CQuarnelDeviceQuery>& entry = m_devices[device];
  if (!entry) {
    entry.reset(new (std::nothrow) CQuarnelDeviceQuery(kind, device, m_port));
    if (!entry) {
      // Removes the null entry the lookup inserted, which Perform would otherwise dereference.
      m_devices.erase(device);
      TrackOutOfMemory(E_OUTOFMEMORY);
      return nullptr;
    }
  }
  return entry.get();
}

CQuarnelDeviceQuery* CQuarnelPortQuery::FindDevice(IQuarnelDevice* device) const {
  const auto found = m_devices.find(device);
  return found == m_devices.end() ? nullptr : found->second.get();
}

HRESULT CQuarnelPortQuery::Perform(IQuarnelScanner* scanner, std::unique_ptr<CQuarnelPortQuery>& result) {
  std::unique_ptr<CQuarnelPortQuery> made = std::move(result);
  CComPtr<ISerialIO> io;
  HRESULT hr = scanner->GetPortIO(m_port, &io);
  // The earlier result was already moved out, so a failure here leaves the caller without stale
  // answers.
  if (FAILED(hr)) return hr;
  if (!made) made.reset(new (std::nothrow) CQuarnelPortQuery(m_port));
  if (!made) return TrackOutOfMemory(E_OUTOFMEMORY);
  made->m_port = m_port;
  // The earlier run's entries, taken out of the map with their nodes and put back when they serve again.
  std::map<IQuarnelDevice*, std::unique_ptr<CQuarnelDeviceQuery>> spare;
  spare.swap(made->m_devices);
  for (const auto& [device, query] : m_devices) {
    auto entry = spare.extract(device);
    std::unique_ptr<CQuarnelDeviceQuery> deviceResult = entry ? std::move(entry.mapped()) : nullptr;
    hr = query->Perform(scanner, io, deviceResult);
    if (FAILED(hr)) {
      ModbusTrace(L"failure in CQuarnelPortQuery::Perform", kModbusTraceFailure);
      // The failed device stays out of the result, so lookups there find no response for it, and
      // the remaining devices still get their turn.
      continue;
    }
    if (entry) {
      entry.mapped() = std::move(deviceResult);
      made->m_devices.insert(std::move(entry));
    } else {
      made->m_devices[device] = std::move(deviceResult);
    }
  }
  result = std::move(made);
  return FAILED(hr) ? S_FALSE : hr;
}
