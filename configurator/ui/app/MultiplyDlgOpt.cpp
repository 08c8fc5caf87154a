/*
 * Lists the section's three numbers as integer registry entries, each tied to its value and
 * default fields.
 */
#include "configurator/ui/app/MultiplyDlgOpt.h"

int CMultiplyDlgOpt::GetEntries(CRegEntry* table) {
  CEntries entries(table);
  entries.Int(L"FirstNumber", FirstNumber, FirstNumberDefault, 1);
  entries.Int(L"NumberOfDecPlaces", NumberOfDecPlaces, NumberOfDecPlacesDefault, 3);
  entries.Int(L"NumberOfItems", NumberOfItems, NumberOfItemsDefault, 1);
  return entries.Count();
}
