#pragma once
// The tag of one internal counter item: its value is one of the component's counters.

#include "platform/com/unknown.h"

struct IKeldaInternalCounterTag : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x49, 0x01);
  // Keeps the object's component-manager interface (none when it has none).
  STDMETHOD(BindCounterLeaf)(IUnknown* object) PURE;
  STDMETHOD(SetCounterId)(LONG id) PURE;

 protected:
  ~IKeldaInternalCounterTag() = default;
};
inline constexpr const IID& IID_IKeldaInternalCounterTag = IKeldaInternalCounterTag::kIid;
