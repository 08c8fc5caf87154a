#pragma once
// What a device operation asks of the group whose request it prepares.

#include "platform/com/unknown.h"

struct IKeldaItem;

struct IKeldaGroup : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x05);
  // Position index of a request: with an items array that item (and its client handle), else the
  // item of the server handle. E_INVALIDARG for an index not below count.
  STDMETHOD(GetItemAt)(DWORD count, const DWORD* serverHandles, IKeldaItem** items, DWORD index,
                       DWORD* clientHandle, IKeldaItem** item) PURE;
  STDMETHOD(GetLocaleID)(LCID* locale) PURE;

 protected:
  ~IKeldaGroup() = default;
};
inline constexpr const IID& IID_IKeldaGroup = IKeldaGroup::kIid;
