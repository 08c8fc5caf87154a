#pragma once

#include "runtime/addressspace/OPCMemoryFolder.h"

// The one root of an address space: a folder whose item ID and separator are empty.
class COPCMemoryRoot : public COPCMemoryFolder, public IKeldaMemoryRoot {
 public:
  BEGIN_COM_MAP(COPCMemoryRoot)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaMemoryFolder)
  COM_INTERFACE_ENTRY(IKeldaMemoryRoot)
  END_COM_MAP()

  STDMETHOD(GetItemID)(COPCTreePos* parentPosition, COPCTreePos* basePosition, LPWSTR* itemID) override;
  // The root's item ID is empty.
  HRESULT AppendItemID(COPCTreePos*, COPCTreePos*, std::wstring*) override { return S_OK; }
  LPCWSTR SeparatorText() const override { return L""; }
  STDMETHOD(IsRoot)() override;
};
