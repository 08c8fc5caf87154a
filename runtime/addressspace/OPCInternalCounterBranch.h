#pragma once
// A branch of the internal counter items ("__Counters" and the five below it). It survives every
// clearing of the tree, and browsing skips it unless the counters are shown.

#include "runtime/addressspace/IKeldaInternalCounterBranch.h"
#include "runtime/addressspace/OPCMemoryBranch.h"

struct IKeldaMemoryAS;

class COPCInternalCounterBranch : public COPCMemoryBranch, public IKeldaInternalCounterBranch {
 public:
  BEGIN_COM_MAP(COPCInternalCounterBranch)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaInternalCounterBranch)
  END_COM_MAP()

  // Builds "__Counters" with every counter item of the component under the root.
  static HRESULT BuildTree(IKeldaMemoryBranch* root, IKeldaComponent* component, LONG show);

  // IKeldaMemoryBranch: the hidden bit while not shown; clearing the tree leaves the counters.
  STDMETHOD(GetStateFlags)(DWORD* flags) override;
  STDMETHOD(Invalidate)(LONG recurse, LONG self) override;

  // IKeldaInternalCounterBranch
  STDMETHOD(CreateCounterLeaf)(IKeldaComponent* component, LONG counterId, LPCWSTR name) override;
  STDMETHOD(SetShow)(LONG show) override;

 private:
  // Guarded by the address-space lock.
  LONG m_show = 0;
};
