/*
 * Registers user-visible texts under numeric ids: progress lines, result messages, error texts and
 * name prefixes for copying, moving, deleting, importing and updating items. The one function
 * hands a constant table to the shared CStringTable instance, so it has to run before a lookup of
 * these ids can succeed. %1 and %2 mark the places for values that are filled in later.
 */
#include "configurator/document/DocumentStrings.h"

#include "platform/ui/core/StringTable.h"

void AddClipboardStrings() {
  // Texts such as 40068, 50218 and 50230 begin with line breaks so that they can follow another
  // message, and 50222 ends with a blank line so that another can follow it; keep those breaks
  // when editing. The prefixes 50220 and 50221 hold letters, underscores and a number's place,
  // which keeps a prefixed name within the character sets of CommonUtilities.cpp. The array is
  // static, so its entries outlive the call.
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
      {50214, L"%1 items have been successfuly inserted."},
      {50215, L"%1 item has been successfuly inserted."},
      {50216, L"%1 error(s) occurred."},
      {50217, L"Can't insert item '%1'."},
      {50218, L"\nProceed with multiplying?"},
      {50220, L"Copy_of_"},
      {50221, L"Copy_%1_of_"},
      {50222, L"Source: '%1'\nDestination: '%2'\n\n"},
      {50223, L"The source's subitems could not be read, so the copy is not whole."},
      {50224, L"Can't create whole source structure in the destination."},
      {50225, L"The destination database has diferent structure than the source database."},
      {50226, L"An unspecified error occured."},
      {50227, L"An error occured while inserting record to the destination database."},
      {50228, L"Can't move source to destination. "},
      {50229, L"Can't copy source to destination. "},
      {50230, L"\n\nDo you want to proceed with moving?"},
      {50231, L"\n\nDo you want to proceed with copying?"},
      {50232, L"Source database: '%1'\n"},
      {50234, L"The destination item is the same as the source item."},
      {50233, L"The copied data cannot be read."},
      {50235, L"The destination item is a subitem of source item."},
      {50249, L"The moved objects have been stored here, but the configurator window they were cut or dragged from "
              L"could not be told to delete them: they are now in both places."},
      {50383, L"Pass #%1\nElement '%2'"},
  };
  CStringTable::Instance().Add(kStrings);
}
