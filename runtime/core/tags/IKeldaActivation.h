#pragma once
// What a tag asks of the clients that register items with it (a group's subscription).

#include "platform/com/unknown.h"

struct IKeldaActivation : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x03);
  // Milliseconds.
  STDMETHOD(GetUpdateRate)(DWORD* rate) PURE;
  // S_OK / S_FALSE.
  STDMETHOD(IsForegroundClient)() PURE;
  STDMETHOD(IsBackgroundClient)() PURE;

 protected:
  ~IKeldaActivation() = default;
};
inline constexpr const IID& IID_IKeldaActivation = IKeldaActivation::kIid;
