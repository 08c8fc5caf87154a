/*
 * Describes each CSV option as a registry entry: its value name, the member that holds it, the
 * member for its default and a literal default.
 */
#include "configurator/ui/app/CSVImportExportOpt.h"

int CCSVImportExportOpt::GetEntries(CRegEntry* table) {
  CEntries entries(table);
  entries.Bool(L"InsertNewItems", InsertNewItems, InsertNewItemsDefault, TRUE);
  entries.Bool(L"InsertMissingParentItems", InsertMissingParentItems, InsertMissingParentItemsDefault, TRUE);
  entries.Bool(L"UpdateExistingItems", UpdateExistingItems, UpdateExistingItemsDefault, FALSE);
  entries.Bool(L"DisplayErrors", DisplayErrors, DisplayErrorsDefault, FALSE);
  entries.Bool(L"InsertInvalidRecords", InsertInvalidRecords, InsertInvalidRecordsDefault, FALSE);
  entries.String(L"ErrorFileName", ErrorFileName, ErrorFileNameDefault, L"");
  // 1 is Comma; the Delimiter text belongs to type 2, Other.
  entries.Int(L"DelimiterType", DelimiterType, DelimiterTypeDefault, 1);
  entries.String(L"Delimiter", Delimiter, DelimiterDefault, L"");
  // A further option also needs copying in GetCsvOptions() and ChooseFile().
  entries.Bool(L"ExcelCompatibleLineBreaks", ExcelCompatibleLineBreaks, ExcelCompatibleLineBreaksDefault, FALSE);
  return entries.Count();
}
