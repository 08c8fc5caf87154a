/*
 * Registers the document's user-visible texts under their numeric ids in the process-wide string
 * table. Code elsewhere refers to a text by its id, so an id must keep its meaning while the
 * wording may change. The clipboard texts are added by the same call, so start-up needs only this
 * one.
 */
#include "configurator/document/DocumentStrings.h"

#include "platform/ui/core/StringTable.h"

// Run this before any of these texts is looked up.
void AddDocumentStrings() {
  AddClipboardStrings();
  // Each id appears once in this table, though two ids may carry the same text: 390 and 425 are
  // both "None". The entries are not in strictly ascending order (50070 follows 50208, and 50317
  // stands before 50210), so nothing may assume this array is sorted. The markers %1, %2 and %3
  // stand for values filled in later; a marker may occur twice, as %1 does in 50017, and a
  // reworded text must keep the markers its callers fill. Ids 50340 and 50341 are also named in
  // EnumConversions.cpp as the texts of the digital alarm values 1 and 0, so renumbering them
  // means changing both places. Two entries use the constants from the header, which other code
  // can share.
  static constexpr CStringTable::Entry kStrings[] = {
      {381, L"Read Count"},
      {382, L"Random"},
      {383, L"Ramp"},
      {384, L"Sine"},
      {385, L"Square"},
      {386, L"Triangle"},
      {387, L"Step"},
      {388, L"Write Count"},
      {390, L"None"},
      {391, L"Linear"},
      {392, L"Square Root"},
      {400, L"Custom"},
      {401, L"184"},
      {402, L"384"},
      {403, L"484"},
      {404, L"584"},
      {405, L"584L"},
      {406, L"884"},
      {407, L"984"},
      {408, L"Micro 84"},
      {409, L"Quantum"},
      {410, L"ModCell"},
      {411, L"Other (any)"},
      {421, L"Coil (bit, r/w)"},
      {422, L"Input (bit, ro)"},
      {423, L"Input Register (word, ro)"},
      {424, L"Holding Register (word, r/w)"},
      {425, L"None"},
      {426, L"Clamp on EU"},
      {427, L"As specified"},
      {428, L"BOOL"},
      {429, L"INT"},
      {430, L"UINT"},
      {431, L"DINT"},
      {432, L"UDINT"},
      {433, L"REAL"},
      {434, L"STRING"},
      {468, L"1"},
      {469, L"1,5"},
      {470, L"2"},
      {471, L"No parity"},
      {472, L"Even"},
      {473, L"Odd"},
      {474, L"Disabled"},
      {475, L"Enabled"},
      {476, L"Handshake"},
      {477, L"Toggle"},
      {478, L"ASCII"},
      {479, L"RTU"},
      {2003, L"Can't initialize new database"},
      {2005, L"Import configuration data"},
      {2006, L"Export all the configuration data"},
      {IDS_CANT_CONNECT_DATA_SOURCE, L"Can't connect to data source '%1'."},
      {50004, L"Can't use file '%1'.\nDo you want to select different one?"},
      {50010, L"Unspecified error"},
      {50017, L"%1 with the name you specified already exists. Specify a different %1 name."},
      {50018, L"Undefined error."},
      {50021, L"Lookup Error"},
      {50022, L"Can't delete Item '%1'."},
      {50023, L"Value in field '%1' is required."},
      {IDS_CANT_CONNECT_OPC_SERVER, L"Can't connect to OPC server."},
      {50200, L"The data (%1) has been changed.\n\nDo you want to save the changes?"},
      {50204, L"%1 '%2' is not empty.\n\nAre you sure you want to delete it?"},
      {50205, L"Are you sure you want to delete %1 '%2'?"},
      {50207, L"Can't insert %1 '%2'."},
      {50208, L"Can't update %1 '%2'."},
      {50070, L"Can't get temporary file name."},
      {50075, L"Not enought free disk space to create temporary file(s). "},
      {50076, L"Can't compact database '%1':"},
      {50077, L"An OLEDB error occurred. To get more information about this error see 'Description' in details section "
               L"of this dialog."},
      {50079, L"Database '%1' has been successfuly compacted/repaired.\n\nSize before compacting: \t%2 KB\nSize after "
               L"compacting: \t%3 KB"},
      {50080, L"Not enought free disk space to create backup file. Do you want to proceed with compacting without "
               L"creating backup copy of the compacted database?"},
      {50081, L"Can't create backup copy of database '%1'. Details:"},
      {50082, L"Can't compact configuration database. Details:\nOLEDB Provider '%1' doesn't support compaction "
               L"capability."},
      {50317, L"Can't export data:\n"},
      {50210, L"Yes"},
      {50211, L"No"},
      {50212, L"No active database has been set. Active database is the database that the server will load when "
               L"started.\n\nCurrently edited database is:\n'%1'.\n\nDo you want to set edited database as active "
               L"database?"},
      {50213, L"Current active database is:\n'%1'.\nActive database is the database that the server will load when "
               L"started.\n\nCurrently edited database is:\n'%2'.\n\nDo you want to set edited database as active "
               L"database?"},
      {50219, L"%1 name contain invalid character(s)."},
      {50239, L"The changes could not be stored in the configuration database '%1' and have been undone; the views "
               L"show what the database holds."},
      {50240, L"<empty>"},
      {50242, L"Document data is being edited and you have requested to reload them. Do you want to proceed with "
               L"reloading and lose the changes?"},
      {50243, L"Document data in the subtree is being edited and you have requested to reload them. Do you want to "
               L"proceed with reloading and lose the changes?"},
      {50244, L"READ ONLY"},
      {50245, L"Configuration database is connected in READ ONLY mode."},
      {50246, L"Can't make active. Details:\nFailed to update registry database."},
      {50247, L"The cut or moved objects have been stored where they were pasted or dropped, but they could not be "
               L"deleted from the configuration database '%1' and are still in their source as well; the views show "
               L"what the database holds."},
      {50248, L"The change typed on the form and not yet applied is still on the form; you are asked next whether "
               L"to save it."},
      {50250, L"%1 '%2' is no longer there: it has been deleted meanwhile."},
      {50340, L"True (1)"},
      {50341, L"False (0)"},
      {50381, L"Error reading %1 subitems (%2):"},
      {50382, L"Details: %1"},
  };
  // The array is passed whole, so a new entry needs no count to be adjusted. Being static, it
  // outlives this call.
  CStringTable::Instance().Add(kStrings);
}
