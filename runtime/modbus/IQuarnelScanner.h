#pragma once
// What the Modbus engine needs of the product scanner: one open serial port per port node and one
// communication state per device node. Callers pass the exact interface pointers that identify a node
// (the engine passes what the device's GetPort answers), so one node always finds its one entry.
// The slot order of the methods is part of the interface.

#include "runtime/modbus/IQuarnelDeviceState.h"
#include "runtime/modbus/ISerialIO.h"

struct IQuarnelScanner : IUnknown {
  QUARNEL_INTERFACE_ID(0x70B90B9B, 0x3A68, 0x4BA9, 0xAB, 0xEB, 0x62, 0xD9, 0xF6, 0xAD, 0x87, 0xAE);

  // The device's one state with a new reference, created and attached on first use. E_POINTER for a
  // null argument, E_FAIL when the state could not be made.
  STDMETHOD(GetDeviceState)(IQuarnelDevice* device, IQuarnelDeviceState** state) PURE;
  // E_INVALIDARG when the device has no state.
  STDMETHOD(ReleaseDeviceState)(IQuarnelDevice* device) PURE;
  // The port's one open serial port with a new reference, opened and configured on first use. E_POINTER
  // for a null out-argument; E_FAIL when opening failed (the next call tries again).
  STDMETHOD(GetPortIO)(IQuarnelPort* port, ISerialIO** io) PURE;
  // The port's Close result, after which the port is forgotten; E_INVALIDARG when it is not open.
  STDMETHOD(ClosePort)(IQuarnelPort* port) PURE;

 protected:
  ~IQuarnelScanner() = default;
};
inline constexpr const IID& IID_IQuarnelScanner = IQuarnelScanner::kIid;
