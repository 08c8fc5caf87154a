// A device of 1,000 simulated data items in folders, copied by the document into a second
// database it then opens, is served by the runtime loading that database: the copies' new rows,
// their folders and their simulation signals found again by path.

#include <gtest/gtest.h>

#include "configurator/database/TransactionOb.h"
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
  {
    CTransactionOb scope(&document_, CTransactionOb::kPaste);
    for (int f = 0; f < 10; ++f) {
      CTagLevel* folder =
          AddLevel(device, 40502, {{"Name", CComVariant(platform::text::ToWide("F" + std::to_string(f)).c_str())}});
      ASSERT_NE(folder, nullptr);
      for (int i = 0; i < 100; ++i) {
        ASSERT_NE(Add(folder, 203,
                      {{"Name", CComVariant(platform::text::ToWide("I" + std::to_string(i)).c_str())},
                       {"Simulate", CComVariant(true)},
                       {"SimulationSignal", CComVariant(LONG{106})},
                       {"UseConversion", CComVariant(false)},
                       {"ModbusType", CComVariant(LONG{3})}},
                      TRUE),
                  nullptr);
      }
    }
  }
  CDataStorage storage(&document_, FALSE, FALSE);
  storage.AddLevel(device, TRUE, nullptr);
  const std::vector<BYTE> bytes = storage.Render();
  const std::unique_ptr<CDataStorage> copy = CDataStorage::Read(bytes.data(), bytes.size());
  ASSERT_NE(copy, nullptr);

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
