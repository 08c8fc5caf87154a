#pragma once
// One port-setting item; it makes its own tag, which answers from the port node the item shows under.

#include "runtime/addressspace/OPCMemoryLeaf.h"

struct IKeldaPortClassLeaf : IUnknown {
  QUARNEL_INTERFACE_ID(0x6A1C8D52, 0x30F7, 0x4B95, 0x8E, 0x24, 0xB7, 0x09, 0x6C, 0xF3, 0x1A, 0xD8);

 protected:
  ~IKeldaPortClassLeaf() = default;
};
inline constexpr const IID& IID_IKeldaPortClassLeaf = IKeldaPortClassLeaf::kIid;

class COPCPortClassLeaf : public COPCMemoryLeaf, public IKeldaPortClassLeaf {
 public:
  BEGIN_COM_MAP(COPCPortClassLeaf)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryLeaf)
  COM_INTERFACE_ENTRY(IKeldaPortClassLeaf)
  END_COM_MAP()

  // IKeldaMemoryLeaf: a new COPCPortClassTag.
  STDMETHOD(CreateLeafTag)(DWORD count, COPCBranchPos** path, IKeldaTag** tag) override;
};
