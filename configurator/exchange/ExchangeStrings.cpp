/*
 * Puts the texts of the import and export into the shared string table by numeric id, then has the
 * CSV import's own texts added. Code that shows a text looks it up by its id and fills the %1 and
 * %2 in it, so a changed id or placeholder has to be followed where the text is used.
 */
#include "configurator/exchange/ExchangeStrings.h"

#include "configurator/exchange/CsvImportStrings.h"
#include "platform/ui/core/StringTable.h"

void AddExchangeStrings() {
  // The file filters are name and pattern pairs with a line feed after each part, closed by an
  // empty pair. ExchangeQtFilter stops at the first empty name, so a blank name in the middle
  // would hide the entries behind it. As they stand, 40314 gives three entries and 40315 two.
  static constexpr CStringTable::Entry kStrings[] = {
      {40310, L"No Error."},
      {40311, L"Can't read header data from file '%1'."},
      {40312, L"File '%1' has invalid structure. "},
      {40313, L"Can't convert value(s) from file '%1'. "},
      {40314, L"Text files (*.csv)\n*.csv\nText files (*.txt)\n*.txt\nAll files (*.*)\n*.*\n\n"},
      {40315, L"Text files (*.csv)\n*.csv\nText files (*.txt)\n*.txt\n\n"},
      {40316, L"csv"},
      {50050, L"None of the checkboxes \"Add New Item\" and \"Update Existing Items\" is not checked. Please select "
              L"at least one of them."},
      {50051, L"No delimiter specified. Please specify the delimiter character and try again."},
      {50310, L"Item Location"},
      {50316, L"Can't import data:\n"},
      {50317, L"Can't export data:\n"},
      {50318, L"Can't create or open error log file:\n"},
      // The path between two apostrophes, as every other message quotes a file: a double quote
      // closing what an apostrophe opened would be a typo.
      {50320, L"%1 item(s) have been exported into file '%2'."},
      {50330, L"Text files (*.txt)\n*.txt\nAll files (*.*)\n*.*\n\n"},
      {50331, L"txt"},
      {50374, L"Can't export data from table '%1'.\n"},
      {61446, L"an unnamed file"},
      {40052, L"Failed to create the XML Parser compoment."},
      {40053, L"Import XML File"},
      {40054, L"XML Files (*.xml)\n*.XML\nAll Files (*.*)\n*.*\n\n"},
      {40055, L"Failed to load the specified XML file."},
      {40056, L"Failed to create the XML Schema component."},
      {40057, L"The specified XML file is not valid."},
      {40058, L"Validate XML File"},
      {40059, L"The specified XML file passed validation."},
      {40060, L"Export XML File"},
      {40061, L"Export XML Schema"},
      {40062, L"Failed to export XML file."},
      {40063, L"Failed to export XML schema"},
      {40064, L"XML file has been imported."},
      {40065, L"Configuration data has been exported."},
      {40066, L"XML schema has been exported."},
      {40067, L"%1 element(s) were left out, for a reference to an identifier that no element of the file has:"},
      {40069, L"%1 element(s) were updated but for a reference to an identifier that no element of the file has:"},
  };
  // Both calls belong to one start-up step: the CSV import's messages are looked up in the same
  // way as these.
  CStringTable::Instance().Add(kStrings);
  AddCsvImportStrings();
}
