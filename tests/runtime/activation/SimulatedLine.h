#pragma once
// A configuration database made from the template with one simulated line: port "Line", device
// "Plc" and the data items "Level" (sine) and "Count" (counter), marked changed so a runtime loads them.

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
