#pragma once
// Marks a class branch: a subtree built once, hung under no parent, whose children every branch
// linked to it shows as its own (after the branch's own children, and only where it has no child
// of the same name).

#include "platform/com/unknown.h"

struct IKeldaClassBranch : IUnknown {
  QUARNEL_INTERFACE_ID(0x3E0C7A51, 0x5B2D, 0x4F19, 0x8A, 0x6E, 0x21, 0xD4, 0x97, 0x0B, 0xC3, 0x5F);

 protected:
  ~IKeldaClassBranch() = default;
};
inline constexpr const IID& IID_IKeldaClassBranch = IKeldaClassBranch::kIid;
