#pragma once
// A user folder of a row of "Folders", below a device or another folder; it may show a template, whose
// parameterized items count their addresses from the folder's starting address base.

#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/modbus/ITessalyParameterizedFolder.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

class CTessalyFolder : public COPCMemoryFolder, public ITessalyParameterizedFolder {
 public:
  BEGIN_COM_MAP(CTessalyFolder)
  COM_INTERFACE_ENTRY(ICPPObject)
  COM_INTERFACE_ENTRY(IKeldaMemoryNode)
  COM_INTERFACE_ENTRY(IKeldaMemoryBranch)
  COM_INTERFACE_ENTRY(IKeldaMemoryFolder)
  COM_INTERFACE_ENTRY(ITessalyParameterizedFolder)
  END_COM_MAP()

  // Fills the node from its row; the node's owner address space must be set.
  void InitFromRecord(const SFolderRecord& record);

  // ITessalyParameterizedFolder
  STDMETHOD(GetStartingAddressBase)(WORD* base) override;

 private:
  WORD m_startingAddressBase = 0;  // under the address-space lock
};
