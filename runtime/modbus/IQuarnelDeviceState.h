#pragma once
// The communication state of one device: its lock, which serialises every exchange with the device, and
// the count of failed transactions that suspends it. The slot order of the methods is part of the interface.

#include "runtime/modbus/IQuarnelDevice.h"

struct IQuarnelDeviceState : IUnknown {
  QUARNEL_INTERFACE_ID(0x30763760, 0xAB7F, 0x4E49, 0x8F, 0xA7, 0x94, 0xEC, 0xE3, 0x31, 0x20, 0x27);

  // 1 when the device may be polled, 0 while it is suspended (a plain value, not an HRESULT).
  STDMETHOD_(LONG, MayPoll)() PURE;
  // failed nonzero: the transaction wrote or received nothing.
  STDMETHOD(ReportResult)(LONG failed) PURE;
  STDMETHOD(Attach)(IQuarnelDevice* device) PURE;
  STDMETHOD(Unlock)() PURE;
  // Waits for the device without time limit; pair it with one Unlock on every path.
  STDMETHOD(Lock)() PURE;

 protected:
  ~IQuarnelDeviceState() = default;
};
inline constexpr const IID& IID_IQuarnelDeviceState = IQuarnelDeviceState::kIid;
