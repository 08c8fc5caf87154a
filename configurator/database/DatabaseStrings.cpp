#include "configurator/database/DatabaseStrings.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "configurator/database/DatabaseUIServices.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/ResourceCatalog.h"
#include "platform/ui/core/StringTable.h"

namespace {

struct SStringEntry {
  UINT id;
  const char* text;
};

// Sorted by id.
constexpr SStringEntry kStrings[] = {
    {200, "&Port\tCtrl+T"},
    {201, "&Device\tCtrl+D"},
    {203, "Data &Item\tCtrl+I"},
    {204, "OPC Data Access Server"},
    {207, "Device &Parameter\tCtrl+P"},
    {300, "Name"},
    {301, "File Name"},
    {302, "Baud Rate"},
    {303, "Transmission Mode"},
    {305, "Stop Bits"},
    {306, "Address"},
    {307, "Type"},
    {310, "Low EU"},
    {311, "High EU"},
    {312, "Low IR"},
    {313, "High IR"},
    {314, "Low Clamp"},
    {315, "High Clamp"},
    {316, "Write 0xxxx Max"},
    {317, "Write 4xxxx Max"},
    {318, "Read 0xxxx Max"},
    {319, "Read 4xxxx Max"},
    {320, "Read 3xxxx Max"},
    {321, "Read 2xxxx Max"},
    {322, "Amplitude"},
    {323, "Number of steps"},
    {324, "Phase"},
    {325, "Ratio"},
    {326, "Position"},
    {327, "Byte Size"},
    {328, "Outx "},
    {329, "Parity Checking"},
    {330, "Parity Scheme"},
    {331, "Rts Control"},
    {332, "Max. Merge Bits"},
    {333, "Max. Merge Words"},
    {334, "Parameters"},
    {335, "Read Timeout"},
    {336, "Write Timeout"},
    {337, "Manual"},
    {338, "Manual Value"},
    {339, "Simulation Signal"},
    {340, "Conversion"},
    {341, "Location Type"},
    {342, "Starting Address"},
    {343, "Bit Field"},
    {344, "Bit Number"},
    {345, "Bit Count"},
    {346, "Modbus Type"},
    {347, "Data Length"},
    {348, "EU Units"},
    {349, "Description"},
    {350, "Close Label"},
    {351, "Open Label"},
    {352, "Default Display"},
    {353, "Foreground Color"},
    {354, "Background Color"},
    {355, "Blink"},
    {356, "BMP File"},
    {357, "Sound File"},
    {358, "HTML File"},
    {359, "AVI File"},
    {360, "Period"},
    {361, "Word Swap"},
    {362, "Swap Bits"},
    {435, "Enable"},
    {436, "Dig. Value"},
    {437, "Text"},
    {438, "Severity"},
    {439, "Deadband"},
    {440, "HiHi Val."},
    {441, "Hi Val."},
    {442, "LoLo Val."},
    {443, "Lo Val."},
    {444, "HiHi Enable"},
    {445, "Hi Enable"},
    {446, "Lo Enable"},
    {447, "LoLo Enable"},
    {448, "HiHi message body"},
    {449, "Hi message body"},
    {450, "Lo message body"},
    {451, "LoLo message body"},
    {452, "HiHi Severity"},
    {453, "Hi Severity"},
    {454, "Lo Severity"},
    {455, "LoLo Severity"},
    {456, "Limit Alarm Def."},
    {457, "Digital Alarm Def."},
    {458, "Generate Alarms"},
    {459, "Message Prefix"},
    {460, "Update rate (ms)"},
    {461, "HiHi Req. Ack."},
    {462, "Hi Req. Ack."},
    {463, "Lo Req. Ack."},
    {464, "LoLo Req. Ack."},
    {465, "RTN Enable"},
    {466, "RTN Message body"},
    {467, "Req. Ack."},
    {480, "Device Parameters"},
    {481, "Timeout to suspend"},
    {482, "Suspend period"},
    {483, "Vector"},
    {484, "Number of elements"},
    {1108, "Use Simple Template"},
    {1109, "Simple Template"},
    {1110, "Use Parameterized Template"},
    {1111, "Parameterized Template"},
    {1112, "Simple Template Folder"},
    {1113, "Parameterized Template Folder"},
    {1117, "Starting Address Base"},
    {1118, "Starting Address Offset"},
    {1119, "Data Item"},
    {2000, "Clamping"},
    {2001, "Simulate"},
    {2002, "Use conversion"},
    {40500, "&Digital Alarm Definition\tCtrl+B"},
    {40501, "&Limit Alarm Definition\tCtrl+H"},
    {40502, "&Folder\tCtrl+F"},
    {40503, "&Conversion\tCtrl+E"},
    {40504, "&Simulation Signal\tCtrl+L"},
    {40505, "Conversions"},
    {40506, "Simulation Signals"},
    {40507, "Alarm Definitions"},
    {40508, "Address Space"},
    {40509, "Templates"},
    {50001, "Can't save database as file '%1'."},
    {50002, "Can't connect to data source '%1'."},
    {50003, "Can't use file '%1' (wrong file type). "},
    {50005, "Can't get tables information."},
    {50006, "Missing table '%1'."},
    {50007, "Missing column '%1' in table '%2'."},
    {50008, "Can't save file %1: The destination file is the same as the source file."},
    {50009, "Filename '%1' contains extension which is not allowed.\n\nDo you want to change it?"},
    {50011, "No aplication error message available. To get more information about OLEDB error see details."},
    {50012,
     "Another program is writing to the configuration database '%1' and did not finish in time. Nothing was "
     "saved; try again when it has finished."},
    {50013, "Can't open rowset."},
    {50014, "Can't move to next record."},
    {50015, "Can't get new ID from sequence '%1'."},
    {50016, "Can't create new sequence '%1'."},
    {50019, "Can't convert VARIANT value ( %3 ) from type '%1' to '%2':"},
    {50025, "Can't find OLEDB provider '%1'. Make sure that the provider is properly installed on this machine."},
    {50026,
     "Can't find OLEDB provider specified in file '%1'. Make sure that datalink file contain existing OLEDB "
     "provider name."},
    {50027,
     "Database template file '%1' doesn't exist. Configurator is not properly installed. Check your installation "
     "and try again."},
    {50028, "Datasource '%1' has invalid structure. Details:\n"},
    {50029, "Can't open configuration database '%1' for writing.\n\nDo you want to open it in Read Only mode?"},
    {50047, "The %1 it refers to is no longer in the database: another program has deleted it."},
    {50048, "Its row is no longer in the database: another program has deleted it."},
    {50049, "Its parent is no longer in the database: another program has deleted it."},
    {50203, "Save New Configuration Database"},
    {50350, "mdb"},
    {50351, "Configuration Databases"},
    {50352, "udl"},
    {50353, "Data Link Files"},
    {50356, "Configuration Databases (*.mdb)\n*.mdb\nAll Files (*.*)\n*.*\n\n"},
    {50357, "Compact/Repair Configuration Database"},
    {50358, "Failed to create new configuration database '%1'. Details:\n"},
    {50359, "Failed to save configuration database '%1'. Details:\n"},
    {50360, "Name"},
    {50361, "Value"},
    {50362, "True"},
    {50363, "False"},
    {50400, "Column(s) missing: %2\nIn table: %1"},
    {50401, "Table(s) missing: %1"},
    {50402, "Can't read version information."},
    {50405, "Database structure is invalid."},
    {50406, "Database version is too new. Please upgrade the configurator and try again."},
    {50407, "Database is too old and conversion is not available."},
    {50408, "Can't connect datasource '%1'.\n"},
    {50410, "Database structure in datasource '%1' has been successfuly upgraded."},
    {50413, "Can't upgrade database structure."},
    {50415, "The database structure in datasource '%1' is out-of-date. To upgrade it, click OK."},
};

}  // namespace

bool LoadDatabaseString(UINT id, std::string& text) {
  text.clear();
  const auto found = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                      [](const SStringEntry& entry, UINT key) { return entry.id < key; });
  if (found != std::end(kStrings) && found->id == id) {
    // This layer's texts are the program's strings too: an installed language catalog translates them.
    std::wstring wide = platform::text::ToWide(found->text);
    TranslateResourceText("STRINGTABLE", std::to_string(id), wide);
    text = platform::text::ToUtf8(wide);
    return true;
  }
  IDatabaseUIServices* services = GetDatabaseUIServices();
  if (services != nullptr && services->LoadString(id, text)) return true;
  // The layers above add their texts to the process's table (the document's messages travel in
  // this layer's exceptions).
  std::wstring wide;
  if (!CStringTable::Instance().Load(id, wide)) return false;
  text = platform::text::ToUtf8(wide);
  return true;
}

std::string DatabaseString(UINT id) {
  std::string text;
  LoadDatabaseString(id, text);
  return text;
}

std::string FormatInserts(const std::string& text, const std::vector<std::string>& inserts) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
      const size_t which = static_cast<size_t>(text[i + 1] - '1');
      if (which < inserts.size()) result += inserts[which];
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string FormatInserts(const std::string& text, std::initializer_list<std::string> inserts) {
  return FormatInserts(text, std::vector<std::string>(inserts));
}

std::string FormatDatabaseString(UINT id, std::initializer_list<std::string> inserts) {
  return FormatInserts(DatabaseString(id), inserts);
}
