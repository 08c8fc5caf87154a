#pragma once
// ISupportErrorInfo: whether an interface of an object reports rich error information.

#include "platform/com/unknown.h"

struct ISupportErrorInfo : IUnknown {
  QUARNEL_INTERFACE_ID(0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;  // S_OK or S_FALSE

 protected:
  ~ISupportErrorInfo() = default;
};
inline constexpr const IID& IID_ISupportErrorInfo = ISupportErrorInfo::kIid;
