#pragma once
// A configuration database made from the template with one simulated line: port "Line", device
// "Plc" and the data items "Level" (sine) and "Count" (counter), marked changed so a runtime loads them.

#include <string>
#include <utility>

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

}  // namespace quarnel::test
