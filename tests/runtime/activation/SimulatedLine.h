#pragma once
// A configuration database made from the template with one simulated line: port "Line", device
// "Plc" and the data items "Level" (sine) and "Count" (counter), marked changed so a runtime loads them;
// and, when asked, a serial line that cannot be opened.

#include <string>
#include <utility>

#include "platform/registry/registry.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"

namespace quarnel::test {

inline void WriteSimulatedLine(const std::string& database) {
  CopyTemplate(database);
  const std::string item =
      "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, Simulate, SimulationSignal) VALUES ";
  Write(database,
        "INSERT INTO Ports (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'Line', 0, -1);"
        "INSERT INTO Devices (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'Plc', 0, -1);" +
            item + "(1, 1, 'Level', 0, -1, 106);" + item + "(2, 1, 'Count', 0, -1, 102);");
  for (const auto& [table, id] : {std::pair{"Ports", 1L}, std::pair{"Devices", 1L}, std::pair{"DataItemsRoot", 1L},
                                  std::pair{"DataItemsRoot", 2L}})
    MarkChanged(database, table, id);
}

// Adds to the simulated line's database a serial port "Missing" whose line cannot be opened (its file does
// not exist), with a device "Plc" and a holding register item "Int" (item ID "Missing.Plc.Int").
inline void AddUnopenableLine(const std::string& database) {
  Write(database,
        "INSERT INTO Ports (ID, ParentID, Name, Sequence, TransmissionMode, FileName, BaudRate, ByteSize, "
        "ParityChecking, ParityScheme, StopBits) VALUES (2, 1, 'Missing', 0, 1, '/nonexistent/tty', 19200, 8, 0, 0, "
        "0);"
        "INSERT INTO Devices (ID, ParentID, Name, Sequence, Address, Type) VALUES (2, 2, 'Plc', 0, 17, 9);"
        "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (3, 2, 'Int', 0);"
        "UPDATE DataItemsRoot SET UseConversion = 0, LocationType = 4, ModbusType = 3, StartingAddress = 3 "
        "WHERE ID = 3;");
  for (const auto& [table, id] : {std::pair{"Ports", 2L}, std::pair{"Devices", 2L}, std::pair{"DataItemsRoot", 3L}})
    MarkChanged(database, table, id);
}

// The database the runtime loads ("FileName" of its configuration key).
inline void SetActiveDatabase(const std::string& database) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration", 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "FileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(database.c_str()),
                 static_cast<DWORD>(database.size() + 1));
  RegCloseKey(key);
}

}  // namespace quarnel::test
