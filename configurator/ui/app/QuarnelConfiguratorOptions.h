#pragma once
// "Options" of the current user: the address increment of the data-item multiply dialog. The
// application loads and saves it itself, after the other sections.

#include "configurator/ui/app/RegSection.h"

class CQuarnelConfiguratorOptions : public CRegSection {
 public:
  CQuarnelConfiguratorOptions() : CRegSection(L"Options") {}
  int GetEntries(CRegEntry* table) override;

  LONG MultiplyDlg_AddrInc = 0, MultiplyDlg_AddrIncDefault = 0;
};
