/*
 * Keeps three numbers, each paired with a default, and offers them to the base section as a table
 * of registry entries.
 */
#pragma once
// "MultiplyDialogOptions": the multiply dialog's last numbers (current user).

#include "configurator/ui/app/RegSection.h"

class CMultiplyDlgOpt : public CRegSection {
 public:
  CMultiplyDlgOpt() : CRegSection(L"MultiplyDialogOptions") {}
  int GetEntries(CRegEntry* table) override;

  LONG FirstNumber = 0, FirstNumberDefault = 0;
  LONG NumberOfDecPlaces = 0, NumberOfDecPlacesDefault = 0;
  LONG NumberOfItems = 0, NumberOfItemsDefault = 0;
};
