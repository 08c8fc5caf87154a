/*
 * Lists the rows of this section, which uses all four entry kinds, for the base class's counting
 * and filling passes. A new option needs a pair of members in the class and one row here; without
 * the row it is neither loaded, saved nor reset.
 */
#include "configurator/ui/app/SettingsOpt.h"

int CCommonSettingsOpt::GetEntries(CRegEntry* table) {
  CEntries entries(table);
  entries.Dword(L"ListViewStyle", ListViewStyle, ListViewStyleDefault, 1);
  // SaveTo compares BOOLs as plain numbers: with the default TRUE, which is 1, a member holding 2
  // counts as changed and is stored as 2.
  entries.Bool(L"ListView", ListView, ListViewDefault, TRUE);
  entries.Bool(L"DetailsView", DetailsView, DetailsViewDefault, TRUE);
  entries.Bool(L"DispDetailsErr", DispDetailsErr, DispDetailsErrDefault, FALSE);
  entries.Bool(L"SaveRegSettings", SaveRegSettings, SaveRegSettingsDefault, TRUE);
  entries.Bool(L"EnableHoverSelection", EnableHoverSelection, EnableHoverSelectionDefault, FALSE);
  entries.Dword(L"HoverTime", HoverTime, HoverTimeDefault, 500);
  entries.Bool(L"AutoApplyChanges", AutoApplyChanges, AutoApplyChangesDefault, FALSE);
  entries.Dword(L"UpdateRate", UpdateRate, UpdateRateDefault, 500);
  entries.Dword(L"DBUpdateRate", DBUpdateRate, DBUpdateRateDefault, 10000);
  entries.Int(L"ItemHashTableSize", ItemHashTableSize, ItemHashTableSizeDefault, 5003);
  entries.Int(L"LevelHashTableSize", LevelHashTableSize, LevelHashTableSizeDefault, 2111);
  entries.Int(L"ColumnHashTableSize", ColumnHashTableSize, ColumnHashTableSizeDefault, 97);
  entries.Int(L"CompactingMode", CompactingMode, CompactingModeDefault, 0);
  entries.String(L"CompactDatabase", CompactDatabase, CompactDatabaseDefault, L"");
  // While the member equals this default nothing is stored, and the next load fills it in again.
  entries.String(L"CompactDatabaseUserName", CompactDatabaseUserName, CompactDatabaseUserNameDefault, L"Admin");
  entries.Bool(L"CompactDatabaseUseBlankPwd", CompactDatabaseUseBlankPwd, CompactDatabaseUseBlankPwdDefault, TRUE);
  entries.Bool(L"CompactOriginalDB", CompactOriginalDB, CompactOriginalDBDefault, TRUE);
  return entries.Count();
}
