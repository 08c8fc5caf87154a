#pragma once
// A folder: a branch with a simulate flag (set by the product's nodes from their record) and a
// folder text. A set flag makes every data item below the folder deliver simulated values.

#include "runtime/addressspace/IKeldaMemoryFolder.h"
#include "runtime/addressspace/OPCMemoryBranch.h"

class COPCMemoryFolder : public COPCMemoryBranch, public IKeldaMemoryFolder {
 public:
  BEGIN_COM_MAP(COPCMemoryFolder)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaMemoryFolder)
  END_COM_MAP()

  // IKeldaMemoryFolder
  STDMETHOD(GetText)(LPWSTR* text) override;
  STDMETHOD(GetSimulate)(LONG* simulate) override;
  STDMETHOD(IsSimulated)() override;

  void SetSimulate(LONG simulate);

 private:
  LONG m_simulate = 0;
  CNodeName m_text;
};
