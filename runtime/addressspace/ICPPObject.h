#pragma once
// Carried first by every node: the C++ object behind any of the node's interfaces, for the
// class-level operations that no interface offers.

#include "platform/com/unknown.h"

class COPCMemoryNode;

struct ICPPObject : IUnknown {
  QUARNEL_INTERFACE_ID(0x4DBCB51E, 0x9DD2, 0x4472, 0xBB, 0xA8, 0xE9, 0xE4, 0xCD, 0x2C, 0x88, 0x5E);
  STDMETHOD_(COPCMemoryNode*, GetObject)() PURE;
  // A hook that does nothing (S_OK) in every node class; the loaders call it once a row has been
  // applied to its node.
  STDMETHOD(ReservedHook)() PURE;

 protected:
  ~ICPPObject() = default;
};
inline constexpr const IID& IID_ICPPObject = ICPPObject::kIid;
