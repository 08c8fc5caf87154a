#pragma once
// A configuration database made from the template with alarm definitions and the data items that
// use them, below a simulated port "P1", device "D1" and folder "F1" (with "F2" inside it):
//  - limit definition 200 "Tank level": HI 50 (severity 500), HI_HI 80 (severity 800), both to be
//    acknowledged, LO and LO_LO off, 0.1 s, a return to normal with its message;
//  - limit definition 201 with the template's defaults (HI severity 500, 5 s);
//  - limit definition 202 with a deadband of 150, which the DA server refuses;
//  - digital definition 200 "Pump running": in alarm on TRUE, severity 600, to be acknowledged, 0.1 s.
// Items: "P1.D1.F1.Level" (limit 200, prefix "Tank1"; on the "100*Sine(T/10)" signal or manual),
// "P1.D1.F1.Pump" (manual boolean, digital 200), "P1.D1.F1.Spare" (manual 95, limit 201),
// "P1.D1.F1.Odd" (limit 202), "P1.D1.F1.F2.Both" (digital and limit 200), "P1.D1.F1.F2.Quiet" (names
// both but generates no alarms), and bulk simulated items "P1.D1.Snnnnn" on limit 200. Free of the
// test framework so that benchmarks build the same database.

#include <cstdio>
#include <string>

#include "tests/runtime/resources/ProductDatabase.h"

namespace quarnel::test {

inline constexpr wchar_t kLevelSource[] = L"P1.D1.F1.Level";
inline constexpr wchar_t kPumpSource[] = L"P1.D1.F1.Pump";
inline constexpr wchar_t kSpareSource[] = L"P1.D1.F1.Spare";
inline constexpr wchar_t kOddSource[] = L"P1.D1.F1.Odd";
inline constexpr wchar_t kBothSource[] = L"P1.D1.F1.F2.Both";
inline constexpr wchar_t kQuietSource[] = L"P1.D1.F1.F2.Quiet";
inline constexpr LONG kTankLimitID = 200;
inline constexpr LONG kPumpDigitalID = 200;

struct SAlarmDatabase {
  bool simulatedLevel = false;  // the sine, else a manual item written by the tests
  int bulkItems = 0;            // simulated items on limit definition 200 below the device
  int bulkSignal = 118;         // their signal
};

inline std::wstring BulkSource(int index) {
  wchar_t name[24];
  std::swprintf(name, 24, L"P1.D1.S%05d", index);
  return name;
}

// Writes the database at path; empty when done, else what failed.
inline std::string WriteAlarmDefinitionsDatabase(const std::string& path, const SAlarmDatabase& options = {}) {
  // Every row of a table takes the table's next change number, and the table's counter moves on.
  auto changed = [](const std::string& table) {
    return "UPDATE [" + table + "] SET Sequence = (SELECT ID FROM IDSequences WHERE SeqName = '$" + table +
           "') + ID; UPDATE IDSequences SET ID = ID + (SELECT COALESCE(MAX(ID), 0) FROM [" + table + "]) + 1 WHERE SeqName = '$" +
           table + "';";
  };
  const std::string item = "INSERT INTO DataItems (ID, ParentID, Name, Sequence, UseConversion, GenerateAlarms, "
                           "MessagePrefix, LimitAlarmDefinition, DigitalAlarmDefinition, Manual, ManualValue, "
                           "LocationType, ModbusType, Simulate, SimulationSignal) VALUES ";
  const std::string level = options.simulatedLevel ? "0, NULL, 4, 4, -1, 118" : "-1, '0', 4, 4, 0, NULL";
  std::string sql = "PRAGMA foreign_keys=ON; BEGIN;";
  sql += "INSERT INTO Ports (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'P1', 0, -1);";
  sql += "INSERT INTO Devices (ID, ParentID, Name, Sequence, Simulate) VALUES (1, 1, 'D1', 0, -1);";
  sql += "INSERT INTO Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (1, 1, NULL, 'F1', 0),"
         " (2, 1, 1, 'F2', 0);";
  sql += "INSERT INTO LimitAlarmDefinitions (ID, ParentID, Name, Sequence, UpdateRate, ReturnToNormalEnable, "
         "ReturnToNormalMessageBody, Deadband, LoLoEnable, LoEnable, HiEnable, HiValue, HiMessageBody, HiSeverity, "
         "HiAckRequired, HiHiEnable, HiHiValue, HiHiMessageBody, HiHiSeverity, HiHiAckRequired) VALUES "
         "(200, 1, 'Tank level', 0, 0.1, -1, 'level normal', 0, 0, 0, -1, 50, 'level high', 500, -1, -1, 80, "
         "'level very high', 800, -1);";
  sql += "INSERT INTO LimitAlarmDefinitions (ID, ParentID, Name, Sequence) VALUES (201, 1, 'Defaults', 0);";
  sql += "INSERT INTO LimitAlarmDefinitions (ID, ParentID, Name, Sequence, UpdateRate, Deadband) VALUES "
         "(202, 1, 'Wide deadband', 0, 0.1, 150);";
  sql += "INSERT INTO DigitalAlarmDefinitions (ID, ParentID, Name, Sequence, UpdateRate, ReturnToNormalEnable, "
         "ReturnToNormalMessageBody, Enable, AlarmValue, MessageBody, Severity, AckRequired) VALUES "
         "(200, 1, 'Pump running', 0, 0.1, -1, 'stopped', -1, -1, 'running', 600, -1);";
  sql += item + "(1, 1, 'Level', 0, 0, -1, 'Tank1', 200, NULL, " + level + "),"
         " (2, 1, 'Pump', 0, 0, -1, 'Pump1', NULL, 200, -1, '0', 0, 1, 0, NULL),"
         " (3, 1, 'Spare', 0, 0, -1, 'Spare', 201, NULL, -1, '95', 4, 4, 0, NULL),"
         " (4, 1, 'Odd', 0, 0, -1, 'Odd', 202, NULL, -1, '0', 4, 4, 0, NULL),"
         " (5, 2, 'Both', 0, 0, -1, 'Both', 200, 200, -1, '0', 4, 4, 0, NULL),"
         " (6, 2, 'Quiet', 0, 0, 0, 'Quiet', 200, 200, -1, '0', 4, 4, 0, NULL);";
  for (int i = 0; i < options.bulkItems; ++i) {
    if (i == 0)
      sql += "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence, UseConversion, GenerateAlarms, "
             "LimitAlarmDefinition, ModbusType, Simulate, SimulationSignal) VALUES ";
    char row[80];
    std::snprintf(row, sizeof row, "%s(%d, 1, 'S%05d', 0, 0, -1, 200, 4, -1, %d)", i == 0 ? "" : ", ", i + 1, i,
                  options.bulkSignal);
    sql += row;
  }
  if (options.bulkItems > 0) sql += ";";
  for (const char* table : {"Ports", "Devices", "Folders", "LimitAlarmDefinitions", "DigitalAlarmDefinitions",
                            "DataItems", "DataItemsRoot"})
    sql += changed(table);
  sql += "COMMIT;";
  return WriteTemplateCopy(path, sql);
}

}  // namespace quarnel::test
