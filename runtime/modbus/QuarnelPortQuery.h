#pragma once
// The devices of one port in an operation, each with its ranges; run one device after another.

#include <map>
#include <memory>

#include "runtime/modbus/QuarnelDeviceQuery.h"

class CQuarnelPortQuery {
 public:
  explicit CQuarnelPortQuery(IQuarnelPort* port) : m_port(port) {}
  CQuarnelPortQuery(const CQuarnelPortQuery&) = delete;
  CQuarnelPortQuery& operator=(const CQuarnelPortQuery&) = delete;

  // The device's query, made with kind when it has none yet; null when memory ran out.
  CQuarnelDeviceQuery* FindOrAddDevice(LONG kind, IQuarnelDevice* device);
  CQuarnelDeviceQuery* FindDevice(IQuarnelDevice* device) const;
  // Opens the port through the scanner (its failure is returned and nothing is polled) and runs every
  // device; a device that fails is traced and missing from result. The last device's outcome: S_FALSE
  // when it failed. A result handed in (of an earlier run of a port query of the same port) is made over,
  // its devices' results used again.
  HRESULT Perform(IQuarnelScanner* scanner, std::unique_ptr<CQuarnelPortQuery>& result);

  IQuarnelPort* GetPort() const { return m_port; }
  bool IsEmpty() const { return m_devices.empty(); }

 private:
  CComPtr<IQuarnelPort> m_port;
  // Ordered by the device object's identity; the device query holds the reference.
  std::map<IQuarnelDevice*, std::unique_ptr<CQuarnelDeviceQuery>> m_devices;
};
