#pragma once
// The item of one internal counter: a read-only VT_UI4 leaf (the clearing item is write-only, the
// time of the last clearing a VT_DATE) whose tag reads the counter from the component.

#include "runtime/addressspace/IKeldaInternalCounterLeaf.h"
#include "runtime/addressspace/OPCMemoryLightLeaf.h"

class COPCInternalCounterLeaf : public COPCMemoryLightLeaf, public IKeldaInternalCounterLeaf {
 public:
  COPCInternalCounterLeaf();

  BEGIN_COM_MAP(COPCInternalCounterLeaf)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryLeaf)
  COM_INTERFACE_ENTRY(IKeldaInternalCounterLeaf)
  END_COM_MAP()

  // IKeldaMemoryLeaf: a counter tag bound to the component and the counter id.
  STDMETHOD(CreateLeafTag)(DWORD count, COPCBranchPos** path, IKeldaTag** tag) override;

  // IKeldaInternalCounterLeaf
  STDMETHOD(SetComponent)(IKeldaComponent* component) override;
  STDMETHOD(SetCounterId)(LONG counterId) override;

 private:
  // Guarded by the address-space lock.
  IKeldaComponent* m_component = nullptr;
  LONG m_counterId = -1;
};
