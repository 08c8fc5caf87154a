#pragma once
// The device node as the Modbus engine sees it: its port, request limits, slave address, time-outs and
// suspension settings. The slot order of the methods is part of the interface.

#include "runtime/modbus/IQuarnelPort.h"

struct IQuarnelDevice : IUnknown {
  QUARNEL_INTERFACE_ID(0xEB068700, 0x1672, 0x41CF, 0x82, 0xBF, 0xB3, 0x55, 0xC4, 0xDE, 0xDB, 0x96);

  // The port node the device hangs under, with a new reference.
  STDMETHOD(GetPort)(IQuarnelPort** port) PURE;
  // By register type: the most addresses in one request, the most unneeded addresses merged between two
  // needed ones, and the block size that no request crosses (0: none).
  STDMETHOD(GetReadLimits)(LONG registerType, WORD* maxCount, WORD* maxGap, WORD* blockSize) PURE;
  STDMETHOD(GetWriteLimits)(LONG registerType, WORD* maxCount, WORD* maxGap, WORD* blockSize) PURE;
  STDMETHOD(GetSlaveAddress)(BYTE* address) PURE;
  // Milliseconds; 0 or below stands for the engine's bounded default.
  STDMETHOD(GetReadTimeout)(LONG* milliseconds) PURE;
  STDMETHOD(GetWriteTimeout)(LONG* milliseconds) PURE;
  // 32-bit values have their high register first.
  STDMETHOD(GetWordSwap)(BOOL* swap) PURE;
  // The 16 bits of every register are read in reverse order.
  STDMETHOD(GetSwapBits)(BOOL* swap) PURE;
  // Consecutive failed transactions that suspend the device.
  STDMETHOD(GetTimeoutsToSuspend)(LONG* count) PURE;
  // How long a suspension lasts in milliseconds; 0 never suspends.
  STDMETHOD(GetSuspendPeriod)(DWORD* milliseconds) PURE;

 protected:
  ~IQuarnelDevice() = default;
};
inline constexpr const IID& IID_IQuarnelDevice = IQuarnelDevice::kIid;
