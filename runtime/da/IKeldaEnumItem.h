#pragma once
// The item-attribute enumerator as its group fills it and its clones are made.

#include "platform/com/unknown.h"

struct IKeldaComponent;
struct IKeldaDAGroup;
struct IKeldaDAItem;

struct IKeldaEnumItem : IUnknown {
  QUARNEL_INTERFACE_ID(0xEC2A78F1, 0xC27B, 0x47BD, 0xAB, 0x88, 0xC4, 0x34, 0xC8, 0xE6, 0x96, 0xFA);
  // A snapshot of the items (each kept with a reference); the position goes back to the first.
  STDMETHOD(SetItems)(DWORD count, IKeldaDAItem* const* items) PURE;
  STDMETHOD(SetPosition)(DWORD position) PURE;
  // The group (kept with a reference) makes the clones.
  STDMETHOD(SetGroup)(IKeldaDAGroup* group) PURE;
  // Counts the calls; none are counted without one.
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;

 protected:
  ~IKeldaEnumItem() = default;
};
inline constexpr const IID& IID_IKeldaEnumItem = IKeldaEnumItem::kIid;
