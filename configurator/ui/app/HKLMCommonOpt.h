#pragma once
// "Options" of the machine: whether a new database is made from the template file beside the
// program instead of the built-in template.

#include "configurator/ui/app/RegSection.h"

class CHKLMCommonOpt : public CRegSection {
 public:
  CHKLMCommonOpt() : CRegSection(L"Options") {}
  int GetEntries(CRegEntry* table) override;
  void Load() override { LoadFromMachine(); }
  void Save() override { SaveToMachine(); }

  BOOL ForceUseMDBTemplateFile = 0, ForceUseMDBTemplateFileDefault = 0;
};
