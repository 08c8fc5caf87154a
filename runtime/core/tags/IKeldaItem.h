#pragma once
// What tags and operations ask of an item registered with a tag (a group's item).

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaActivation;
struct IKeldaTag;

struct IKeldaItem : IUnknown {
  QUARNEL_INTERFACE_ID(0x6B1D2E42, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x47, 0x04);
  // One cache update of the item's key; the item may change the error and the quality it is given.
  STDMETHOD(UpdateValue)(HRESULT* error, FILETIME updateTime, FILETIME valueTime, WORD* quality,
                         const VARIANT* value) PURE;
  // 0 marks the item for a fresh read.
  STDMETHOD(SetValid)(BOOL valid) PURE;
  STDMETHOD(GetClientHandle)(DWORD* clientHandle) PURE;
  // E_POINTER when it has none.
  STDMETHOD(GetTag)(IKeldaTag** tag) PURE;
  // VT_EMPTY: the canonical type.
  STDMETHOD(GetRequestedType)(VARTYPE* type) PURE;
  STDMETHOD(GetCacheKey)(DWORD* key) PURE;
  // In process: the activation that registers the item with its tag, not counted, the same for as
  // long as the item is registered; null when the item has none of its own. A tag keeps the item
  // alone for a sole registration by that activation.
  STDMETHOD_(IKeldaActivation*, Activation)() PURE;

 protected:
  ~IKeldaItem() = default;
};
inline constexpr const IID& IID_IKeldaItem = IKeldaItem::kIid;
