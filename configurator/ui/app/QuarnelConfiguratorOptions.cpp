/*
 * Declares the section's single row; its default of 1 applies when nothing is stored.
 */
#include "configurator/ui/app/QuarnelConfiguratorOptions.h"

int CQuarnelConfiguratorOptions::GetEntries(CRegEntry* table) {
  CEntries entries(table);
  entries.Int(L"MultiplyDlg_AddrInc", MultiplyDlg_AddrInc, MultiplyDlg_AddrIncDefault, 1);
  return entries.Count();
}
