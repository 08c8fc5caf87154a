#pragma once
// The one class branch that shows the settings of every port node as eight read-only items; each port
// node links to it.

#include "runtime/addressspace/OPCClassBranch.h"

struct IKeldaPortClassBranch : IUnknown {
  QUARNEL_INTERFACE_ID(0x2B6E0F93, 0xD4A1, 0x4E7C, 0x96, 0x3B, 0x0C, 0x8F, 0x51, 0xE2, 0x7D, 0x46);

 protected:
  ~IKeldaPortClassBranch() = default;
};
inline constexpr const IID& IID_IKeldaPortClassBranch = IKeldaPortClassBranch::kIid;

class COPCPortClassBranch : public COPCClassBranch, public IKeldaPortClassBranch {
 public:
  BEGIN_COM_MAP(COPCPortClassBranch)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaClassBranch)
  COM_INTERFACE_ENTRY(IKeldaPortClassBranch)
  END_COM_MAP()

  // The eight items, in their order; the first failure.
  HRESULT CreateLeaves();
  HRESULT OnAttach2() override { return CreateLeaves(); }
  HRESULT CreateLeafObject(IKeldaMemoryLeaf** leaf) override;
};
