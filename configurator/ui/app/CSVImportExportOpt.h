#pragma once
// "CSVImportExportOptions": the CSV import's choices and the file format of both directions
// (current user).

#include <string>

#include "configurator/ui/app/RegSection.h"

class CCSVImportExportOpt : public CRegSection {
 public:
  CCSVImportExportOpt() : CRegSection(L"CSVImportExportOptions") {}
  int GetEntries(CRegEntry* table) override;

  BOOL InsertNewItems = 0, InsertNewItemsDefault = 0;
  BOOL InsertMissingParentItems = 0, InsertMissingParentItemsDefault = 0;
  BOOL UpdateExistingItems = 0, UpdateExistingItemsDefault = 0;
  BOOL DisplayErrors = 0, DisplayErrorsDefault = 0;
  BOOL InsertInvalidRecords = 0, InsertInvalidRecordsDefault = 0;
  std::wstring ErrorFileName, ErrorFileNameDefault;
  LONG DelimiterType = 0, DelimiterTypeDefault = 0;  // 0 Tab, 1 Comma, 2 Other (Delimiter)
  std::wstring Delimiter, DelimiterDefault;
  BOOL ExcelCompatibleLineBreaks = 0, ExcelCompatibleLineBreaksDefault = 0;
};
