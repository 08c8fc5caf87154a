/*
 * Registers the English texts of the CSV import and its reports in the string table. The numbers
 * must agree with the constants of the header, through which the dialogs load the texts.
 */
#include "configurator/exchange/CsvImportStrings.h"

#include "platform/ui/core/StringTable.h"

void AddCsvImportStrings() {
  // The five headings 50053 to 50057 must stay consecutive and in column order, because the
  // details dialog reads them by adding the column to the first number. Action texts are looked up
  // by their own constants, so their order is free. %1 and %2 mark the places of inserted values
  // and must survive a rewording.
  static constexpr CStringTable::Entry kStrings[] = {
      {50052, L"Confirm CSV import proceeding"},
      {50065, L"Header string"},
      {50066, L"Header string has an invalid structure !!!"},
      {50071, L"Can't prepare file '%1' for import:\n"},
      {50072, L"Can't convert value from field '%1'."},
      {50073, L"The file holds no section of a table that can be imported (a line of \"#\", the table's name and \";\")."},
      {50245, L"Configuration database is connected in READ ONLY mode."},
      {50311, L"An error occured. Do you want to proceed with import?"},
      {50312, L"Location path doesn't exists."},
      {50313, L"Byte 0x%1 in column %2 cannot be part of a text."},
      {50314, L"Can't import record from line %1. "},
      {50315, L"Can't open error log file: \n"},
      {50318, L"Can't create or open error log file:\n"},
      {50319, L"'%1' is the file being imported."},
      {50326, L"The import stopped at line %1."},
      {50327, L"These headings name no column of %1; their columns were not imported: %2"},
      {50328, L"Can't write error log file: \n"},
      // The import reports: the details' headings, then the action texts.
      {50053, L"Line #"},
      {50054, L"Item Location"},
      {50055, L"Item Name"},
      {50056, L"Action "},
      {50057, L"Error Description"},
      {50058, L"Rejected"},
      {50059, L"Inserted"},
      {50060, L"Updated"},
      {50061, L"Rejected - Error Occurred"},
      {50062, L"Rejected -  Item doesn't exist"},
      {50063, L"Rejected - Item already exists"},
      {50064, L"Rejected - Invalid location path"},
  };
  CStringTable::Instance().Add(kStrings);
}
