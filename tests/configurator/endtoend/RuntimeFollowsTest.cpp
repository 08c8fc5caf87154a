// The configurator and the real runtime on one database: a database made by New gets a port, a
// device and data items through the database layer, the runtime (started in this process) loads it
// by "FileName", and an OPC DA client sees the configurator's edits at the next configuration check:
// an added, a changed and a deleted item, and the items of nested scopes only when the outermost
// scope ends.

#include <gtest/gtest.h>

#include "configurator/database/TransactionOb.h"
#include "tests/configurator/endtoend/EndToEndSupport.h"

namespace quarnel::test {
namespace {

class RuntimeFollowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Plant.mdb");
    services_.files = {path_};
    ASSERT_TRUE(document_.GetDBAccess().CreateNewWithDefaultLogin()) << services_.BoxTexts();
    WriteSimulatedDevice(document_);
    level_ = WriteSimulatedItem(document_, L"Level", 3);
    count_ = WriteSimulatedItem(document_, L"Count", 3);
    ASSERT_TRUE(UseProductDatabase(path_));
    const std::string failed = runtime_.Start();
    ASSERT_TRUE(failed.empty()) << failed;
    component_ = runtime_.component;
    group_ = runtime_.group;
  }

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices services_;
  std::string path_;
  CTestDocument document_;
  CRowValues level_, count_;
  CInProcessRuntime runtime_;
  IKeldaComponent* component_ = nullptr;
  IOPCItemMgt* group_ = nullptr;
};

TEST_F(RuntimeFollowsTest, TheClientSeesTheConfiguratorsEditsAtTheNextCheck) {
  EXPECT_EQ(Validate(group_, L"Line.Plc.Level"), VT_I2);
  EXPECT_EQ(Validate(group_, L"Line.Plc.Count"), VT_I2);

  WriteSimulatedItem(document_, L"Added", 3);
  level_ = document_.Update("DataItemsRoot", level_, {{"ModbusType", CComVariant(LONG{10})}});
  document_.DeleteRow(document_.Table("DataItemsRoot"), count_);
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  EXPECT_EQ(Validate(group_, L"Line.Plc.Added"), VT_I2);
  EXPECT_EQ(Validate(group_, L"Line.Plc.Level"), VT_R4);
  EXPECT_EQ(Validate(group_, L"Line.Plc.Count"), VT_EMPTY);
}

TEST_F(RuntimeFollowsTest, ItemsOfNestedScopesAppearTogetherWhenTheOutermostEnds) {
  const std::vector<std::wstring> names = {L"Inner1", L"Inner2", L"Outer"};
  {
    CTransactionOb paste(&document_, CTransactionOb::kPaste);
    {
      CTransactionOb multiply(&document_, CTransactionOb::kMultiply);
      WriteSimulatedItem(document_, names[0].c_str(), 3);
      WriteSimulatedItem(document_, names[1].c_str(), 3);
    }
    WriteSimulatedItem(document_, names[2].c_str(), 3);
    ASSERT_EQ(component_->CheckConfiguration(), S_OK);
    for (const std::wstring& name : names) EXPECT_EQ(Validate(group_, L"Line.Plc." + name), VT_EMPTY);
  }
  ASSERT_EQ(component_->CheckConfiguration(), S_OK);
  for (const std::wstring& name : names) EXPECT_EQ(Validate(group_, L"Line.Plc." + name), VT_I2);
}

}  // namespace
}  // namespace quarnel::test
