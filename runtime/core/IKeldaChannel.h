#pragma once
// A channel: polls a set of (tag, cache key) entries at one update rate.

#include "platform/com/unknown.h"

struct IKeldaTag;

struct IKeldaChannel : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x02);
  STDMETHOD(GetUpdateRate)(DWORD* rate) PURE;
  // Queued for the next pass; E_ABORT once the channel has stopped itself, so that the tag asks
  // the scanner for a channel again.
  STDMETHOD(AddItem)(IKeldaTag* tag, DWORD key) PURE;
  STDMETHOD(RemoveItem)(IKeldaTag* tag, DWORD key) PURE;
  // Every entry of the tag.
  STDMETHOD(RemoveTag)(IKeldaTag* tag) PURE;

 protected:
  ~IKeldaChannel() = default;
};
inline constexpr const IID& IID_IKeldaChannel = IKeldaChannel::kIid;
