#pragma once
// A configuration database made from the template as the configurator writes it: one serial port
// "COM1" on a line's path, one device "Plc" at the pymodbus slave's address and data items below it
// (item IDs "COM1.Plc.<name>"), named to the runtime as its configuration. Free of the test framework
// so that benchmarks build the same database. Needs QUARNEL_TEMPLATE_DATABASE and SQLite.

#include <sqlite3.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/text.h"
#include "platform/oledb/DatabaseFile.h"
#include "platform/registry/registry.h"
#include "tests/support/BuildTree.h"

namespace quarnel::test {

// The slave answers at this address (PymodbusSlave::kSlaveAddress).
inline constexpr long kProductSlaveAddress = 17;
inline constexpr wchar_t kProductPortName[] = L"COM1";
inline constexpr wchar_t kProductDeviceName[] = L"Plc";

struct SProductItem {
  std::string name;
  std::string columns;  // DataItemsRoot columns: LocationType, ModbusType, StartingAddress and the format's own
};

struct SProductDatabase {
  std::string portFile;  // Ports.FileName holds 50 characters
  long baudRate = 19200;
  long deviceModel = 9;  // 125 registers per read, low word first
  // A device that answers gets long time-outs as a back-stop on a loaded machine.
  long readTimeout = 3000;
  long writeTimeout = 3000;
  long timeoutsToSuspend = 2;
  long suspendPeriod = 60000;
  std::vector<SProductItem> items;
};

inline std::wstring ProductItemID(const std::string& name) {
  return std::wstring(kProductPortName) + L"." + kProductDeviceName + L"." + platform::text::ToWide(name);
}

// Writes at path a copy of the template and runs the statements on it; empty when done, else what
// failed.
inline std::string WriteTemplateCopy(const std::string& path, const std::string& sql) {
  if (FAILED(platform::oledb::CDatabaseFile::Copy(platform::text::ToWide(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE)),
                                                  platform::text::ToWide(path))))
    return "the template database could not be copied to " + path;
  sqlite3* db = nullptr;
  char* message = nullptr;
  const int rc = sqlite3_open(path.c_str(), &db) == SQLITE_OK
                     ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message)
                     : SQLITE_CANTOPEN;
  const std::string failed =
      rc == SQLITE_OK ? "" : "the rows were not written: " + std::string(message ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  sqlite3_close(db);
  return failed;
}

// Writes at path a copy of the template holding the port, the device and the items, each row with
// its change number; empty when done, else what failed.
inline std::string WriteProductDatabase(const std::string& path, const SProductDatabase& database) {
  // Hands out the table's next change number to the row and raises the table's counter past it.
  auto changed = [](const std::string& table, long id) {
    return "UPDATE [" + table + "] SET Sequence = (SELECT ID FROM IDSequences WHERE SeqName = '$" + table +
           "') WHERE ID = " + std::to_string(id) + "; UPDATE IDSequences SET ID = ID + 1 WHERE SeqName = '$" + table +
           "';";
  };
  std::string sql = "PRAGMA foreign_keys=ON; BEGIN;";
  sql +=
      "INSERT INTO Ports (ID, ParentID, Name, Sequence, TransmissionMode, FileName, BaudRate, ByteSize, "
      "ParityChecking, ParityScheme, StopBits) VALUES (1, 1, '" +
      platform::text::ToUtf8(kProductPortName) + "', 0, 1, '" + database.portFile + "', " +
      std::to_string(database.baudRate) + ", 8, 0, 0, 0);" + changed("Ports", 1);
  sql +=
      "INSERT INTO Devices (ID, ParentID, Name, Sequence, Address, Type, ReadTimeout, WriteTimeout, "
      "TimeoutsToSuspend, SuspendPeriod) VALUES (1, 1, '" +
      platform::text::ToUtf8(kProductDeviceName) + "', 0, " + std::to_string(kProductSlaveAddress) + ", " +
      std::to_string(database.deviceModel) + ", " + std::to_string(database.readTimeout) + ", " +
      std::to_string(database.writeTimeout) + ", " + std::to_string(database.timeoutsToSuspend) + ", " +
      std::to_string(database.suspendPeriod) + ");" + changed("Devices", 1);
  long id = 0;
  for (const SProductItem& item : database.items) {
    const std::string row = std::to_string(++id);
    sql += "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (" + row + ", 1, '" + item.name +
           "', 0); UPDATE DataItemsRoot SET UseConversion = 0, " + item.columns + " WHERE ID = " + row + ";" +
           changed("DataItemsRoot", id);
  }
  sql += "COMMIT;";
  return WriteTemplateCopy(path, sql);
}

// Names the database as the runtime's configuration in the registry the caller set up; the runtime
// looks for changes once a minute, so only an explicit check follows edits. Whether it was written.
inline bool UseProductDatabase(const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis\\Configuration", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  bool written = RegSetValueExA(key, "FileName", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  const DWORD rate = 60000;
  written = written && RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant\\Ardentis and Ardentis", 0, nullptr, 0,
                                       KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS;
  if (!written) return false;
  written = RegSetValueExA(key, "ConfigurationUpdateRate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&rate),
                           sizeof rate) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

// Items of every format on the pymodbus slave, whose registers hold 0x1000 + their wire address (the
// item address - 1), whose discrete inputs are set at every third wire address and whose coils are off.
struct SFormatItem {
  const char* name;
  const char* columns;
  VARTYPE canonical;
  // The value a fresh slave gives, as numbers (a vector's element by element; a boolean true is -1);
  // none where the registers make no readable text.
  std::vector<double> initial;
};

inline const std::vector<SFormatItem>& FormatItems() {
  static const std::vector<SFormatItem> items = {
      {"Int", "LocationType = 4, ModbusType = 3, StartingAddress = 3", VT_I2, {0x1002}},
      {"Uint", "LocationType = 3, ModbusType = 7, StartingAddress = 4", VT_UI2, {0x1003}},
      // The device model sends the low word first.
      {"Dint", "LocationType = 4, ModbusType = 4, StartingAddress = 5", VT_I4, {0x10051004}},
      {"Udint", "LocationType = 3, ModbusType = 8, StartingAddress = 7", VT_UI4, {0x10071006}},
      {"Real", "LocationType = 4, ModbusType = 10, StartingAddress = 9", VT_R4, {std::bit_cast<float>(0x10091008u)}},
      {"Coil", "LocationType = 0, ModbusType = 1, StartingAddress = 8", VT_BOOL, {0}},
      {"Input", "LocationType = 1, ModbusType = 1, StartingAddress = 4", VT_BOOL, {-1}},  // wire address 3
      // 0x1002 has bit 12 set.
      {"Bit12",
       "LocationType = 4, ModbusType = 1, StartingAddress = 3, BitField = -1, BitNumber = 12, BitCount = 1",
       VT_BOOL,
       {-1}},
      {"Text", "LocationType = 4, ModbusType = 16, StartingAddress = 20, DataLength = 4", VT_BSTR, {}},
      {"Vector",
       "LocationType = 4, ModbusType = 3, StartingAddress = 30, Vector = -1, VectorNumElements = 3",
       VT_ARRAY | VT_I2,
       {0x101D, 0x101E, 0x101F}},
  };
  return items;
}
enum EFormatItem { kInt, kUint, kDint, kUdint, kReal, kCoil, kInput, kBit12, kText, kVector };

// A read value as SFormatItem::initial gives it; empty when it is no number or array of numbers.
inline std::vector<double> Numbers(const VARIANT& value) {
  std::vector<double> numbers;
  CComVariant number;
  if ((value.vt & VT_ARRAY) == 0) {
    if (SUCCEEDED(number.ChangeType(VT_R8, &value))) numbers.push_back(number.dblVal);
    return numbers;
  }
  LONG low = 0, high = -1;
  SafeArrayGetLBound(value.parray, 1, &low);
  SafeArrayGetUBound(value.parray, 1, &high);
  for (LONG i = low; i <= high; ++i) {
    CComVariant element;
    element.vt = value.vt & ~VT_ARRAY;
    if (FAILED(SafeArrayGetElement(value.parray, &i, &element.iVal)) || FAILED(number.ChangeType(VT_R8, &element)))
      return {};
    numbers.push_back(number.dblVal);
  }
  return numbers;
}

inline SProductDatabase FormatItemsDatabase(const std::string& portFile) {
  SProductDatabase database;
  database.portFile = portFile;
  for (const SFormatItem& item : FormatItems()) database.items.push_back({item.name, item.columns});
  return database;
}

}  // namespace quarnel::test
