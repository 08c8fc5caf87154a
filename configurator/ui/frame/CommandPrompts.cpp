/*
 * Fills the shared string table with the texts of the main window's commands. Most come from one
 * constant list that is added in a single call; the recent-file commands follow in a loop, because
 * their texts differ only by a number. Each text is stored under its command id, so a menu entry,
 * a toolbar button and a key that send the same id can share one text.
 */
#include "configurator/ui/frame/CommandPrompts.h"

#include <string>

#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

// Needs no argument and returns nothing: its whole effect is on the process-wide string table, so
// it should run before the texts are first looked up. A new command of the main window gets its
// text by one more entry in the list, under the same id that its menu entry sends.
void AddCommandPrompts() {
  // Static storage keeps the entries alive after the function returns, and constexpr has them
  // built at compile time. The first newline splits each text, so 40002 gives the prompt "Rename
  // the selected object" and the tooltip "Rename"; an entry written without one would have no
  // separate tooltip. Several commands carry the same words, such as 40003, 40012 and 40013,
  // because the text goes by id and not by meaning: rewording one of them leaves the others as
  // they were.
  static constexpr CStringTable::Entry kPrompts[] = {
      // File
      {ID_FILE_NEW, L"Create a new configuration database\nNew"},
      {ID_FILE_OPEN, L"Open an existing configuration database\nOpen"},
      {57603, L"Save the open configuration database\nSave"},
      {57604, L"Save a copy of the open configuration database under a new name\nSave As"},
      {40047, L"Show the properties of the connection to the configuration database\nConnection Properties"},
      {40046, L"Exports all configuration data into extended CSV file\nExport All"},
      {32812, L"Export all configuration data into one CSV file\nExport All"},
      {32794, L"Export the conversions into a CSV file\nCSV Export Conversions"},
      {32795, L"Export the device parameters into a CSV file\nCSV Export Device Parameters"},
      {32796, L"Export the simulation signals into a CSV file\nCSV Export Simulation Signals"},
      {32797, L"Export the ports into a CSV file\nCSV Export Ports"},
      {32798, L"Export the devices into a CSV file\nCSV Export Devices"},
      {32799, L"Export the folders into a CSV file\nCSV Export Folders"},
      {32800, L"Export the data items into a CSV file\nCSV Export Data Items"},
      {32801, L"Export the limit alarm definitions into a CSV file\nCSV Export Limit Alarms"},
      {32802, L"Export the digital alarm definitions into a CSV file\nCSV Export Digital Alarms"},
      {32813, L"Import all configuration data from one CSV file\nImport All"},
      {32803, L"Import conversions from a CSV file\nCSV Import Conversions"},
      {32804, L"Import device parameters from a CSV file\nCSV Import Device Parameters"},
      {32805, L"Import simulation signals from a CSV file\nCSV Import Simulation Signals"},
      {32806, L"Import ports from a CSV file\nCSV Import Ports"},
      {32807, L"Import devices from a CSV file\nCSV Import Devices"},
      {32808, L"Import folders from a CSV file\nCSV Import Folders"},
      {32809, L"Import data items from a CSV file\nCSV Import Data Items"},
      {32810, L"Import limit alarm definitions from a CSV file\nCSV Import Limit Alarms"},
      {32811, L"Import digital alarm definitions from a CSV file\nCSV Import Digital Alarms"},
      {40050, L"Export the configuration into an XML file\nXML Export"},
      {40051, L"Write the schema of the configuration's XML files\nXML Export Schema"},
      {40048, L"Import configuration data from an XML file\nXML Import"},
      {40049, L"Check an XML file against the configuration's schema\nXML Validate"},
      {40045, L"Make current database active for using by OPC server\nMake Active"},
      {ID_APP_EXIT, L"Close the configuration database and end the program\nExit"},
      // Edit, and the same commands of the context menus
      {40000, L"Delete the selected object\nDelete"},
      {40001, L"Make numbered copies of the selected object\nMultiply"},
      {40002, L"Rename the selected object\nRename"},
      {40003, L"Rename the object\nRename"},
      {40010, L"Delete the object\nDelete"},
      {40011, L"Make numbered copies of the object\nMultiply"},
      {40012, L"Rename the object\nRename"},
      {40013, L"Rename the object\nRename"},
      {40017, L"Move the object to the Clipboard\nCut"},
      {40018, L"Copy the object to the Clipboard\nCopy"},
      {40019, L"Insert the Clipboard's objects into the object\nPaste"},
      {40020, L"Insert the Clipboard's objects into the object\nPaste"},
      {57635, L"Move the selection to the Clipboard\nCut"},
      {57634, L"Copy the selection to the Clipboard\nCopy"},
      {57637, L"Insert the Clipboard's objects\nPaste"},
      {40105, L"Select all objects of the list\nSelect All"},
      {40106, L"Select the objects that are not selected and unselect the others\nInvert Selection"},
      // The menu of a drop made with the right mouse button
      {40025, L"Move the dragged objects here\nMove Here"},
      {40026, L"Copy the dragged objects here\nCopy Here"},
      {40027, L"Drop nothing: the dragged objects stay where they are\nCancel"},
      // View
      {59392, L"Show or hide the standard toolbar\nToggle Standard Buttons"},
      {32815, L"Show or hide the toolbar that makes and removes objects\nToggle Data Manipulation Buttons"},
      {59393, L"Show or hide the status bar\nToggle Status Bar"},
      {59409, L"Show the objects as large icons\nLarge Icons"},
      {59408, L"Show the objects as small icons\nSmall Icons"},
      {59410, L"Show the objects in a list\nList"},
      {59411, L"Show the objects with their details\nDetails"},
      {40042, L"Show or hide the dialog view of the selected object\nDialog view"},
      {40043, L"Show or hide the live values of the server\nMonitor view"},
      {40103, L"Monitor the live values of the selected rows\nEnable Monitoring"},
      {40104, L"Stop monitoring the selected rows\nDisable Monitoring"},
      {40110, L"Choose the language of the program\nSelect Language"},
      {40040, L"Reload data from connected database.\nGlobal Refresh"},
      {40041, L"Reload data from database for selected level subtree.\nSubtree Refresh"},
      // Go
      {32886, L"Go back to the level shown before\nBack"},
      {32887, L"Go forward to the level shown next\nForward"},
      {40032, L"Go to the level that holds the selected object\nUp One Level"},
      {40030, L"Select the next object of the tree\nNext Item"},
      {40031, L"Select the previous object of the tree\nPrevious Item"},
      {40038, L"Show the objects below the selected one\nExpand Item"},
      {40039, L"Hide the objects below the selected one\nCollapse Item"},
      {40034, L"Move one page up the tree\nPage Up"},
      {40035, L"Move one page down the tree\nPage Down"},
      {40036, L"Select the first object of the tree\nHome"},
      {40037, L"Select the last object of the tree\nEnd"},
      {57680, L"Go to the next pane of the window\nNext Pane"},
      {57681, L"Go to the previous pane of the window\nPrevious Pane"},
      // Tools, Help
      {32820, L"Change the program's options\nOptions"},
      {40107, L"Compact and repair a configuration database\nCompact/Repair"},
      {40111, L"Find and replace text in the configuration\nFind And Replace"},
      {57667, L"List the topics of the program's help\nHelp Topics"},
      {57670, L"Show the help of what is being done\nHelp"},
      {ID_APP_ABOUT, L"Show the program's name and version\nAbout"},
  };
  // A reference to the one shared instance; a copy would take the texts and leave the table the
  // rest of the program reads unchanged.
  CStringTable& table = CStringTable::Instance();
  table.Add(kPrompts);
  // The last id is included, so the whole recent-file range gets a text. The number counts from 1:
  // the first id gives 0 + 1, "Recent File 1", and the third gives 2 + 1, "Recent File 3". The
  // prompt before the newline is the same for all of them. Ids start at the first one, so the
  // unsigned subtraction cannot wrap, and a longer range needs no change here.
  for (UINT id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_LAST; ++id)
    table.Set(id, L"Open this configuration database\nRecent File " + std::to_wstring(id - ID_FILE_MRU_FILE1 + 1));
}
