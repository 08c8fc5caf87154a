#pragma once
// The root of a template (a row of "Template1FoldersRoot" or "Template2FoldersRoot"): a class branch
// that the loader registers under its table's name and row id, and that devices and folders link to.

#include "runtime/addressspace/OPCClassBranch.h"
#include "runtime/modbus/QuarnelNodeRecords.h"

class CTessalyClassBranchRoot : public COPCClassBranch {
 public:
  void InitFromRecord(const STemplateRootRecord& record);
};
