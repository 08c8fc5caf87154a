#pragma once
// A branch of the internal counter items below "__Counters".

#include "platform/com/unknown.h"

struct IKeldaComponent;

struct IKeldaInternalCounterBranch : IUnknown {
  QUARNEL_INTERFACE_ID(0xC218A096, 0x311E, 0x47A8, 0x84, 0xB2, 0x58, 0x6C, 0xAC, 0x0B, 0xA4, 0xB1);
  // Makes the leaf of one counter of the component and adopts it.
  STDMETHOD(CreateCounterLeaf)(IKeldaComponent* component, LONG counterId, LPCWSTR name) PURE;
  // 0 keeps the branch out of browsing; its items stay reachable by item ID.
  STDMETHOD(SetShow)(LONG show) PURE;

 protected:
  ~IKeldaInternalCounterBranch() = default;
};
inline constexpr const IID& IID_IKeldaInternalCounterBranch = IKeldaInternalCounterBranch::kIid;
