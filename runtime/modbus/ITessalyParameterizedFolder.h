#pragma once
// A device or user folder that links a template: the base its items' relative addresses count from.

#include "platform/com/unknown.h"

struct ITessalyParameterizedFolder : IUnknown {
  QUARNEL_INTERFACE_ID(0xCDB7BFF5, 0xEDA1, 0x4CFC, 0xAE, 0x3A, 0xB9, 0x2F, 0xE9, 0x2B, 0x6B, 0x38);

  STDMETHOD(GetStartingAddressBase)(WORD* base) PURE;

 protected:
  ~ITessalyParameterizedFolder() = default;
};
inline constexpr const IID& IID_ITessalyParameterizedFolder = ITessalyParameterizedFolder::kIid;
