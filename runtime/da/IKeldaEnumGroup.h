#pragma once
// The group enumerator as the server object fills it and its clones are made.

#include "platform/automation/types.h"
#include "platform/com/unknown.h"

class COPCEnumGroup;
struct IKeldaDAGroup;
struct IKeldaServer;

struct IKeldaEnumGroup : IUnknown {
  QUARNEL_INTERFACE_ID(0x872A6FDC, 0xB8AC, 0x47B9, 0x89, 0xF6, 0x0B, 0xB9, 0x6D, 0xA4, 0x86, 0x6E);
  // The server (kept with a reference) makes the clones; its component counts the calls.
  STDMETHOD(SetServer)(IKeldaServer* server) PURE;
  // A snapshot of the groups in the given order, without those whose names begin with "$$";
  // the position goes back to the first.
  STDMETHOD(SetGroups)(DWORD count, IKeldaDAGroup* const* groups) PURE;
  STDMETHOD(SetPosition)(DWORD position) PURE;
  // An OPCENUMSCOPE; E_INVALIDARG outside 1 to 6. The two public scopes list nothing.
  STDMETHOD(SetScope)(DWORD scope) PURE;
  // The object behind the interface.
  STDMETHOD_(COPCEnumGroup*, GetObject)() PURE;

 protected:
  ~IKeldaEnumGroup() = default;
};
inline constexpr const IID& IID_IKeldaEnumGroup = IKeldaEnumGroup::kIid;
