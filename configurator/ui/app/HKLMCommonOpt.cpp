/*
 * Describes the section's single flag to the registry code as one entry.
 */
#include "configurator/ui/app/HKLMCommonOpt.h"

int CHKLMCommonOpt::GetEntries(CRegEntry* table) {
  CEntries entries(table);
  entries.Bool(L"ForceUseMDBTemplateFile", ForceUseMDBTemplateFile, ForceUseMDBTemplateFileDefault, FALSE);
  return entries.Count();
}
