#pragma once
// A configuration database made from the template as the configurator writes it, for A&E clients
// in another process: a simulated port "P1" with a simulated device "D1", manual items directly
// below the device and in the folders "Tank" and "Pump", some generating alarms. Areas are then
// "P1", "P1.D1" and "P1.D1.Tank"; sources "P1.D1.Level" and "P1.D1.Tank.Temp". Free of the test
// framework so that benchmarks build the same database (see ProductDatabase.h for what it needs).

#include <cstdio>
#include <string>

#include "tests/runtime/resources/ProductDatabase.h"

namespace quarnel::test {

// The manual items below the device besides "Level" and "Speed": "M00000", "M00001", ...
inline std::wstring BulkItemID(int index) {
  wchar_t name[16];
  std::swprintf(name, 16, L"P1.D1.M%05d", index);
  return name;
}

// Writes the database at path with bulkItems more manual items below the device; empty when done,
// else what failed.
inline std::string WriteAlarmDatabase(const std::string& path, int bulkItems = 0) {
  // Every row of a table takes the table's next change number, and the table's counter moves on.
  auto changed = [](const std::string& table) {
    return "UPDATE [" + table + "] SET Sequence = (SELECT ID FROM IDSequences WHERE SeqName = '$" + table +
           "') + ID; UPDATE IDSequences SET ID = ID + (SELECT COUNT(*) FROM [" + table +
           "]) + 1 WHERE SeqName = '$" + table + "';";
  };
  const std::string manual = "Manual, ManualValue, UseConversion, LocationType, ModbusType, GenerateAlarms";
  std::string sql = "PRAGMA foreign_keys=ON; BEGIN;";
  sql += "INSERT INTO Ports (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'P1', 0, -1);";
  sql += "INSERT INTO Devices (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'D1', 0, -1);";
  sql += "INSERT INTO Folders (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Tank', 0), (2, 1, 'Pump', 0);";
  sql += "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, " + manual +
         ") VALUES (1, 1, 'Level', 0, -1, '0', 0, 4, 7, -1), (2, 1, 'Speed', 0, -1, '0', 0, 4, 7, 0)";
  for (int i = 0; i < bulkItems; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, ", (%d, 1, 'M%05d', 0, -1, '0', 0, 4, 7, 0)", i + 3, i);
    sql += row;
  }
  sql += ";";
  sql += "INSERT INTO DataItems (ID, ParentID, Name, Sequence, " + manual +
         ") VALUES (1, 1, 'Temp', 0, -1, '0', 0, 4, 7, -1), (2, 1, 'Pressure', 0, -1, '0', 0, 4, 7, 0),"
         " (3, 2, 'Flow', 0, -1, '0', 0, 4, 7, 0);";
  for (const char* table : {"Ports", "Devices", "Folders", "DataItemsRoot", "DataItems"}) sql += changed(table);
  sql += "COMMIT;";
  return WriteTemplateCopy(path, sql);
}

}  // namespace quarnel::test
