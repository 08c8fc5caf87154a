#pragma once
// One item of a public group definition: what AddItems is given for it.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

struct IKeldaPublicItemDefinition : IUnknown {
  QUARNEL_INTERFACE_ID(0xDA99FC39, 0x1263, 0x4524, 0x89, 0x58, 0x63, 0x6A, 0xCC, 0xBF, 0x52, 0x6B);
  // The texts are task-memory copies.
  STDMETHOD(GetAccessPath)(LPWSTR* accessPath) PURE;
  STDMETHOD(GetItemID)(LPWSTR* itemID) PURE;
  STDMETHOD(GetActive)(BOOL* active) PURE;
  // VT_EMPTY: the canonical type.
  STDMETHOD(GetRequestedDataType)(VARTYPE* type) PURE;
  STDMETHOD(SetAccessPath)(LPCWSTR accessPath) PURE;
  STDMETHOD(SetItemID)(LPCWSTR itemID) PURE;
  STDMETHOD(SetActive)(BOOL active) PURE;
  STDMETHOD(SetRequestedDataType)(VARTYPE type) PURE;

 protected:
  ~IKeldaPublicItemDefinition() = default;
};
inline constexpr const IID& IID_IKeldaPublicItemDefinition = IKeldaPublicItemDefinition::kIid;
