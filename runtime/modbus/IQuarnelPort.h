#pragma once
// The port node as the Modbus engine sees it. The slot order of the methods is part of the interface.

#include "platform/com/unknown.h"

struct IQuarnelPort : IUnknown {
  QUARNEL_INTERFACE_ID(0x39446952, 0x1AAB, 0x450F, 0xAF, 0x4D, 0x94, 0x81, 0x9A, 0x3B, 0xD9, 0x4E);

  // 0 ASCII, 1 RTU (kTransmissionModeAscii, kTransmissionModeRtu).
  STDMETHOD(GetTransmissionMode)(LONG* mode) PURE;

 protected:
  ~IQuarnelPort() = default;
};
inline constexpr const IID& IID_IQuarnelPort = IQuarnelPort::kIid;
