#pragma once
// A class branch: a branch with no parent that the address space keeps in its registry of class
// branches and that any number of branches link to (templates, the serial-port settings). Linked
// branches find and browse its children after their own; its leaves get one item ID per linked
// branch, from the browse path. Receiving an address space runs the two attach hooks, in which
// derived classes build their children.

#include "runtime/addressspace/IKeldaClassBranch.h"
#include "runtime/addressspace/OPCMemoryBranch.h"

class COPCClassBranch : public COPCMemoryBranch, public IKeldaClassBranch {
 public:
  COPCClassBranch();
  ~COPCClassBranch() override;

  BEGIN_COM_MAP(COPCClassBranch)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaClassBranch)
  END_COM_MAP()

  // IKeldaMemoryNode: stores the owner; with an address space runs OnAttach1, then OnAttach2,
  // under the address-space lock, and answers the first failure.
  STDMETHOD(SetAddressSpace)(IKeldaMemoryAS* addressSpace) override;

  virtual HRESULT OnAttach1() { return S_OK; }
  virtual HRESULT OnAttach2() { return S_OK; }
  // A named leaf with its rights and types, not yet in any map.
  virtual HRESULT CreateLeaf(LPCWSTR name, VARTYPE canonicalType, VARTYPE deviceType, LONG accessRights,
                             IKeldaMemoryLeaf** leaf);
  virtual HRESULT CreateLeafObject(IKeldaMemoryLeaf** leaf);

  // CreateLeaf, then adopts the leaf as AddLeaf does; leaf may be null.
  HRESULT AddLeaf(LPCWSTR name, VARTYPE canonicalType, VARTYPE deviceType, LONG accessRights,
                  IKeldaMemoryLeaf** leaf);
  using COPCMemoryBranch::AddLeaf;
};
