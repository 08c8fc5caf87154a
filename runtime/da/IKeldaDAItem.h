#pragma once
// A group's item as its group and subscription reach it, beyond what tags and device operations
// ask of it (IKeldaItem). Operations that need the item's tag answer E_POINTER when none is bound.

#include <string_view>

#include "platform/automation/types.h"
#include "runtime/core/tags/IKeldaItem.h"

struct IKeldaDAGroup;
struct OPCITEMATTRIBUTES;
struct IKeldaSubscription;

struct IKeldaDAItem : IKeldaItem {
  QUARNEL_INTERFACE_ID(0x6B1D2E43, 0x3C57, 0x4A0E, 0x9F, 0x21, 0x5A, 0x7E, 0x10, 0xC3, 0x48, 0x05);
  // A new item bound as SetGroup, SetSubscription, SetTag, SetItemID, SetCacheKey, SetClientHandle,
  // SetRequestedType, UpdateEURange and SetActive would bind it one after another, stopping at the
  // first failure, under one hold of its lock; then its tag's canonical type and access rights
  // for it, and, when all that succeeded, RefreshFromTag in the same hold (its failure is not
  // Bind's).
  STDMETHOD(Bind)(IKeldaDAGroup* group, IKeldaSubscription* subscription, IKeldaTag* tag, std::wstring_view itemID,
                  DWORD cacheKey, DWORD clientHandle, VARTYPE requestedType, BOOL active, VARTYPE* canonicalType,
                  DWORD* accessRights) PURE;
  // Going from inactive to active marks the item changed.
  STDMETHOD(SetActive)(BOOL active) PURE;
  // S_OK when inactive, S_FALSE when active.
  STDMETHOD(IsInactive)() PURE;
  STDMETHOD(SetClientHandle)(DWORD clientHandle) PURE;
  STDMETHOD(GetCanonicalType)(VARTYPE* type) PURE;
  // OPC_E_BADTYPE for a type that the tag cannot deliver; the old requested type stays.
  STDMETHOD(SetRequestedType)(VARTYPE type) PURE;
  STDMETHOD(SetTag)(IKeldaTag* tag) PURE;
  STDMETHOD(GetAccessRights)(DWORD* rights) PURE;
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) PURE;
  STDMETHOD(GetGroup)(IKeldaDAGroup** group) PURE;
  STDMETHOD(SetSubscription)(IKeldaSubscription* subscription) PURE;
  STDMETHOD(SetServerHandle)(DWORD serverHandle) PURE;
  STDMETHOD(GetServerHandle)(DWORD* serverHandle) PURE;
  STDMETHOD(SetCacheKey)(DWORD key) PURE;
  STDMETHOD(SetItemID)(LPCWSTR itemID) PURE;
  STDMETHOD(GetItemID)(LPWSTR* itemID) PURE;  // task memory
  STDMETHOD(GetChanged)(BOOL* changed) PURE;
  // -1.0 means no deadband of the item's own: the group's applies.
  STDMETHOD(GetItemDeadband)(FLOAT* deadband) PURE;
  STDMETHOD(SetItemDeadband)(FLOAT deadband) PURE;
  // The cached value, quality, time stamp and error; clears the changed flag.
  STDMETHOD(ReadVQT)(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) PURE;
  // The value to deliver, once: the cached value or, after SetValid(FALSE), an empty value of
  // quality 0x04; clears the changed flag.
  STDMETHOD(TakeVQT)(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) PURE;
  // A delivery pass's one call per item: when all is set or the item changed, its client handle
  // and what TakeVQT gives; S_FALSE, nothing taken, when all is not set and it did not change.
  STDMETHOD(TakeChange)(BOOL all, DWORD* clientHandle, VARIANT* value, WORD* quality, FILETIME* timeStamp,
                        HRESULT* error) PURE;
  // The tag's cache entry becomes the item's cached value (initial load).
  STDMETHOD(RefreshFromTag)() PURE;
  // The tag's engineering-unit type and, for an analog item, the span of its range.
  STDMETHOD(UpdateEURange)() PURE;
  // The item's attributes as a client enumerates them; the strings and the EU information belong to
  // the caller. On a failure nothing is left allocated.
  STDMETHOD(GetAttributes)(OPCITEMATTRIBUTES* attributes) PURE;
  // The cached value, quality, time stamp and error without touching the changed flag; S_FALSE,
  // the value untouched, when the cached error is a failure.
  STDMETHOD(GetVQT)(VARIANT* value, WORD* quality, FILETIME* timeStamp, HRESULT* error) PURE;
  // Reserved: E_NOTIMPL.
  STDMETHOD(Reserved1)() PURE;
  STDMETHOD(Reserved2)() PURE;
  STDMETHOD(Reserved3)() PURE;
  STDMETHOD(Reserved4)() PURE;
  // S_FALSE when the cached value is older than maxAge ms at now, or was never stamped; else GetVQT.
  STDMETHOD(GetVQTByMaxAge)(FILETIME now, DWORD maxAge, VARIANT* value, WORD* quality, FILETIME* timeStamp,
                            HRESULT* error) PURE;

 protected:
  ~IKeldaDAItem() = default;
};
inline constexpr const IID& IID_IKeldaDAItem = IKeldaDAItem::kIid;
