#pragma once
// Sets up an item-ID enumerator before it is handed to a client. Every setter but SetComponent
// starts the enumeration over. The enumerator makes its own positions for the start position, so the
// caller keeps and frees its own whenever it likes.

#include "platform/com/unknown.h"
#include "runtime/addressspace/IKeldaAddressSpace.h"

struct IKeldaComponent;

struct IKeldaEnumItemID : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A41C2E3, 0x9F07, 0x4D58, 0xB1, 0x2C, 0x5E, 0x83, 0x0F, 0xA6, 0x74, 0xD9);
  // 0 lists every leaf; otherwise a leaf's rights must hold every bit.
  STDMETHOD(SetAccessRightsFilter)(DWORD rights) PURE;
  STDMETHOD(SetAddressSpace)(IKeldaAddressSpace* addressSpace) PURE;
  // OPC_BRANCH, OPC_LEAF or OPC_FLAT; E_INVALIDARG otherwise. A flat namespace lists leaves always.
  STDMETHOD(SetBrowseFilterType)(DWORD type) PURE;
  // VT_EMPTY lists every leaf; otherwise a leaf's canonical type must be equal to it.
  STDMETHOD(SetDataTypeFilter)(VARTYPE type) PURE;
  // A name pattern; "$$ALARM:" in front selects the elements that generate alarms.
  STDMETHOD(SetFilterCriteria)(LPCWSTR criteria) PURE;
  STDMETHOD(SetStartPosition)(COPCBranchPos* position) PURE;
  STDMETHOD(NextNames)(ULONG count, LPOLESTR* names, ULONG* fetched) PURE;
  STDMETHOD(ResetNames)() PURE;
  // Whose call counters the enumerator raises; not counted, may be null.
  STDMETHOD(SetComponent)(IKeldaComponent* component) PURE;

 protected:
  ~IKeldaEnumItemID() = default;
};
inline constexpr const IID& IID_IKeldaEnumItemID = IKeldaEnumItemID::kIid;
