#include "configurator/document/DocumentStrings.h"

#include "platform/ui/core/StringTable.h"

void AddClipboardStrings() {
  static constexpr CStringTable::Entry kStrings[] = {
      {30120, L"Searching..."},
      {30121, L"Replacing..."},
      {30122, L"Searching '%1'"},
      {30123, L"Replacing '%1'"},
      {40068, L"\nItem '%1'"},
      {50030, L"Multiplying..."},
      {50031, L"Copying..."},
      {50032, L"Moving..."},
      {50033, L"Exporting..."},
      {50034, L"Importing..."},
      {50035, L"Deleting..."},
      {50036, L"Updating..."},
      {50037, L"Preparing..."},
      {50038, L"Reading source data..."},
      {50040, L"Inserting '%1'"},
      {50041, L"From: '%1'\nTo: '%2'"},
      {50042, L"Deleting '%1'"},
      {50043, L"Updating '%1'"},
      {50044, L"Preparing for import from the file '%1'."},
      {50045, L"Reading '%1'"},
      {50383, L"Pass #%1\nElement '%2'"},
  };
  CStringTable::Instance().Add(kStrings);
}
