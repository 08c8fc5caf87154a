// A device of 1,000 simulated data items in folders, copied by the document into a second
// database it then opens, is served by the runtime loading that database: the copies' new rows,
// their folders and their simulation signals found again by path.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "configurator/document/DataStorage.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/endtoend/EndToEndSupport.h"

namespace quarnel::test {
namespace {

class CopiedDeviceServedTest : public DocumentFixture {
 protected:
  // A simulated port "Line" below the address space.
  CTagLevel* SimulatedPort() {
    return AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}, {"Simulate", CComVariant(true)}});
  }
};

TEST_F(CopiedDeviceServedTest, TheRuntimeServesTheItemsCopiedIntoAnotherDatabase) {
  CTagLevel* port = SimulatedPort();
  ASSERT_NE(port, nullptr);
  CTagLevel* device = AddLevel(port, 201, {{"Name", CComVariant(L"Plc")}, {"Simulate", CComVariant(true)}});
  ASSERT_NE(device, nullptr);
  for (int f = 0; f < 10; ++f)
    ASSERT_NE(AddLevel(device, 40502, {{"Name", CComVariant(platform::text::ToWide("F" + std::to_string(f)).c_str())}}),
              nullptr);
  // The items go straight into the file (a thousand saves through the document would only slow the
  // test down); the document reads them when it opens the file again.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  const int inserted = sqlite3_exec(
      db,
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
      "INSERT INTO DataItems (ID, ParentID, Name, Sequence, Simulate, SimulationSignal, UseConversion, ModbusType) "
      "SELECT 100000 + i, f.ID, 'I' || (i % 100), i % 100, -1, 106, 0, 3 FROM n JOIN Folders f ON f.Name = 'F' || (i / 100)",
      nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(inserted, SQLITE_OK);
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str()));
  device = static_cast<CTagLevel*>(document_.FindItemByLocationPath("\\\\Address Space\\Line\\Plc", "Devices"));
  ASSERT_NE(device, nullptr);

  CDataStorage storage(&document_, FALSE, FALSE);
  storage.AddLevel(device, TRUE, nullptr);
  const std::vector<BYTE> bytes = storage.Render();
  const std::unique_ptr<CDataStorage> copy = CDataStorage::Read(bytes.data(), bytes.size());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->CountObjects(), 1011u);  // the device, its folders and items read in from the file

  const std::string other = folder_.File("Other.mdb");
  database_.files.push_back(other);
  ASSERT_TRUE(document_.CreateNewDatabase());
  document_.ResetDocument(FALSE);
  CTagLevel* otherPort = SimulatedPort();
  ASSERT_NE(otherPort, nullptr);
  ASSERT_TRUE(document_.InsertStorage(*copy, otherPort)) << services_.Shown();
  ASSERT_EQ(quarnel::test::Rows(other, "SELECT COUNT(*) FROM DataItems WHERE SimulationSignal = 106"), "1000;");

  ASSERT_TRUE(UseProductDatabase(other));
  CInProcessRuntime runtime;
  const std::string failed = runtime.Start();
  ASSERT_TRUE(failed.empty()) << failed;
  for (const wchar_t* id : {L"Line.Plc.F0.I0", L"Line.Plc.F4.I57", L"Line.Plc.F9.I99"})
    EXPECT_EQ(Validate(runtime.group, id), VT_I2) << platform::text::ToUtf8(id);
  EXPECT_EQ(Validate(runtime.group, L"Line.Plc.F9.I100"), VT_EMPTY);
  EXPECT_EQ(Validate(runtime.group, L"Line.Plc.F10.I0"), VT_EMPTY);
}

}  // namespace
}  // namespace quarnel::test
