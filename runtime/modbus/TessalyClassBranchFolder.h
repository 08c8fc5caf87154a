#pragma once
// A folder inside a template (a row of "Template1Folders" or "Template2Folders").

#include "runtime/addressspace/OPCMemoryFolder.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

class CTessalyClassBranchFolder : public COPCMemoryFolder {
 public:
  void InitFromRecord(const STemplateFolderRecord& record);
};
