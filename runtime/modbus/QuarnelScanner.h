#pragma once
// The product scanner: the toolkit scanner with the Modbus device side. It owns one open serial port per
// port node, opened on first use with the node's settings and closed when scanning stops or the node goes,
// and one communication state per device node, made on first use and dropped with the node. Nodes that
// have been removed get neither, so a prebuilt query never reopens a port under an old node.
//
// Locks, in this order: the address-space lock (a node that is removed closes its port under it), then
// the port lock or the device-state lock, then the serial port's own lock. Node settings are therefore
// read before the port lock is taken, and a new device state is attached before the device-state lock.
// Neither lock is held while a Modbus transaction runs.

#include <map>

#include "platform/kernel/sync.h"
#include "runtime/addressspace/IKeldaMemoryAS.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/modbus/IQuarnelScanner.h"
#include "runtime/modbus/OPCSerialPort.h"
#include "runtime/modbus/QuarnelOperationQuery.h"

// What opening a port needs of its node.
struct SPortOpenSettings {
  SSerialSettings serial;
  LONG transmissionMode = 0;
};

// Bits of one character on the line: data bits, a parity bit when there is parity, the stop-bits code
// (one and a half counts 1, two count 2) and the start bit.
BYTE BitsPerCharacter(BYTE byteSize, BYTE parityScheme, BYTE stopBits);
// The read interval time-out in ms of a port: ASCII one character time plus a second; RTU one character
// time plus the frame gap. E_FAIL for another transmission mode.
HRESULT ReadIntervalTimeout(const SPortOpenSettings& settings, DWORD* milliseconds);
// Whether a port I/O error says that the port's handle is dead (its adapter is gone).
bool IsDeadPortError(DWORD error);

class CQuarnelScanner : public COPCScanner, public IQuarnelScanner {
 public:
  BEGIN_COM_MAP(CQuarnelScanner)
  COM_INTERFACE_ENTRY(IKeldaScanner)
  COM_INTERFACE_ENTRY(IQuarnelScanner)
  END_COM_MAP()

  CQuarnelScanner();
  ~CQuarnelScanner() override;

  // IKeldaScanner: the toolkit's stop, then the device side's.
  STDMETHOD(Stop)() override;
  // The toolkit's; then keeps the address space's memory interface for the device side.
  STDMETHOD(SetConfiguration)(IKeldaConfiguration* configuration) override;

  // The product's read and write operations; a failed creation is reported as out of memory.
  HRESULT CreateReadOperation(IKeldaReadOperation** operation) override;
  HRESULT CreateWriteOperation(IKeldaWriteOperation** operation) override;

  // IQuarnelScanner
  STDMETHOD(GetDeviceState)(IQuarnelDevice* device, IQuarnelDeviceState** state) override;
  STDMETHOD(ReleaseDeviceState)(IQuarnelDevice* device) override;
  STDMETHOD(GetPortIO)(IQuarnelPort* port, ISerialIO** io) override;
  STDMETHOD(ClosePort)(IQuarnelPort* port) override;

  // Closes every open port and forgets them; a failure to close is traced and makes it S_FALSE.
  HRESULT ClosePorts();

 protected:
  // Stops the device side: every open port is closed, device states stay. Meant for the toolkit's
  // stop after the last scan client has gone, as well as the scanner's own stop.
  HRESULT StopDevice() override;
  // A new, closed serial port.
  virtual HRESULT CreateSerialIO(ISerialIO** io);
  // A new device state attached to the device.
  virtual HRESULT CreateDeviceState(IQuarnelDevice* device, IQuarnelDeviceState** state);
  // Opens and configures a new serial port with the settings.
  HRESULT OpenPort(const SPortOpenSettings& settings, ISerialIO** io);

 private:
  // The node's entry, or a new one: prepare runs outside the lock, make under it.
  template <class Key, class Value, class Prepare, class Make>
  HRESULT FindOrAdd(std::map<CComPtr<Key>, CComPtr<Value>, SInterfaceIdentityLess>& map, CRITICAL_SECTION* lock,
                    Key* key, Value** value, Prepare prepare, Make make);
  // Removes the node's entry, running drop on it under the lock; E_INVALIDARG when there is none.
  template <class Key, class Value, class Drop>
  HRESULT RemoveEntry(std::map<CComPtr<Key>, CComPtr<Value>, SInterfaceIdentityLess>& map, CRITICAL_SECTION* lock,
                      Key* key, Drop drop);

  using CPortMap = std::map<CComPtr<IQuarnelPort>, CComPtr<ISerialIO>, SInterfaceIdentityLess>;
  using CDeviceStateMap = std::map<CComPtr<IQuarnelDevice>, CComPtr<IQuarnelDeviceState>, SInterfaceIdentityLess>;

  CPortMap m_portMap;
  CRITICAL_SECTION m_portLock;
  CDeviceStateMap m_deviceStateMap;
  CRITICAL_SECTION m_deviceStateLock;
  // The configuration's address space as the device side sees it; guarded by the port lock.
  CComPtr<IKeldaMemoryAS> m_memoryAS;
};
