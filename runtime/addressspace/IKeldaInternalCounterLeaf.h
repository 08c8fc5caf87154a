#pragma once
// The item of one internal counter.

#include "platform/com/unknown.h"

struct IKeldaComponent;

struct IKeldaInternalCounterLeaf : IUnknown {
  QUARNEL_INTERFACE_ID(0x3B93EE87, 0xC72B, 0x42A9, 0x81, 0xE7, 0x56, 0x27, 0x93, 0xCE, 0x21, 0x59);
  // The component whose counter the item reads; not counted (the component outlives its tree).
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;
  // The counter id; the time of the last clearing makes the item a VT_DATE item.
  STDMETHOD(SetCounterId)(LONG counterId) PURE;

 protected:
  ~IKeldaInternalCounterLeaf() = default;
};
inline constexpr const IID& IID_IKeldaInternalCounterLeaf = IKeldaInternalCounterLeaf::kIid;
