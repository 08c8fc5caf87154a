#pragma once
// A channel: polls a set of (tag, cache key) entries at one update rate.

#include "platform/com/unknown.h"

struct IKeldaScanner;
struct IKeldaTag;

struct IKeldaChannel : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x02);
  // Makes the channel's read operation and schedules the refresh; E_FAIL when it cannot be
  // scheduled.
  STDMETHOD(Start)() PURE;
  STDMETHOD(SetScanner)(IKeldaScanner* scanner) PURE;
  // Never below 2 ms.
  STDMETHOD(SetUpdateRate)(DWORD rate) PURE;
  STDMETHOD(SetName)(LPCWSTR name) PURE;
  STDMETHOD(GetUpdateRate)(DWORD* rate) PURE;
  // The current entries and the additions queued for the next pass; S_FALSE, count unchanged, when
  // the channel is not running (never started or stopped), so that the scanner passes it over.
  STDMETHOD(GetItemCount)(DWORD* count) PURE;
  // Queued for the next pass; an entry is held once however often it is added. E_ABORT once the
  // channel has stopped itself, so that the tag asks the scanner for a channel again.
  STDMETHOD(AddItem)(IKeldaTag* tag, DWORD key) PURE;
  STDMETHOD(RemoveItem)(IKeldaTag* tag, DWORD key) PURE;
  // Every entry of the tag.
  STDMETHOD(RemoveTag)(IKeldaTag* tag) PURE;
  // The next pass hands the entries to the read operation again.
  STDMETHOD(Trigger)() PURE;

 protected:
  ~IKeldaChannel() = default;
};
inline constexpr const IID& IID_IKeldaChannel = IKeldaChannel::kIid;
