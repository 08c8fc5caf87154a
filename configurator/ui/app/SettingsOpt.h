#pragma once
// "Settings": the general options of the views, the monitor, the name maps and the remembered
// compact/repair settings (current user); CSettingsOpt adds the user-interface locale, which is
// not stored with them.

#include <string>

#include "configurator/ui/app/RegSection.h"

class CCommonSettingsOpt : public CRegSection {
 public:
  CCommonSettingsOpt() : CRegSection(L"Settings") {}
  int GetEntries(CRegEntry* table) override;

  DWORD ListViewStyle = 0, ListViewStyleDefault = 0;
  BOOL ListView = 0, ListViewDefault = 0;
  BOOL DetailsView = 0, DetailsViewDefault = 0;
  BOOL DispDetailsErr = 0, DispDetailsErrDefault = 0;
  BOOL SaveRegSettings = 0, SaveRegSettingsDefault = 0;
  BOOL EnableHoverSelection = 0, EnableHoverSelectionDefault = 0;
  DWORD HoverTime = 0, HoverTimeDefault = 0;
  BOOL AutoApplyChanges = 0, AutoApplyChangesDefault = 0;
  DWORD UpdateRate = 0, UpdateRateDefault = 0;
  DWORD DBUpdateRate = 0, DBUpdateRateDefault = 0;
  LONG ItemHashTableSize = 0, ItemHashTableSizeDefault = 0;
  LONG LevelHashTableSize = 0, LevelHashTableSizeDefault = 0;
  LONG ColumnHashTableSize = 0, ColumnHashTableSizeDefault = 0;
  LONG CompactingMode = 0, CompactingModeDefault = 0;
  std::wstring CompactDatabase, CompactDatabaseDefault;
  std::wstring CompactDatabaseUserName, CompactDatabaseUserNameDefault;
  BOOL CompactDatabaseUseBlankPwd = 0, CompactDatabaseUseBlankPwdDefault = 0;
  BOOL CompactOriginalDB = 0, CompactOriginalDBDefault = 0;
};

class CSettingsOpt : public CCommonSettingsOpt {
 public:
  LCID UILocale = 0;
};
