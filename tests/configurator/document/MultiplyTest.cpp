// Multiply: numbered copies saved beside the object, data items at running addresses, a taken
// name asked about, and copies of a device's subtree that belong to the copy alone.

#include <sys/stat.h>

#include <optional>

#include "configurator/document/DataItemMultiplyDlg.h"
#include "platform/kernel/text.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

class MultiplyTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    device_ = PortAndDevice();
    ASSERT_NE(device_, nullptr);
  }
  // The dialog answered OK with these values; what it was preset with is kept.
  void Answer(LONG first, LONG count, int places, LONG increment = 1, BOOL subtree = FALSE) {
    services_.multiply = [=, this](CMultiplyDlg& dialog) {
      auto* dataItem = dynamic_cast<CDataItemMultiplyDlg*>(&dialog);
      preset_ = dialog;
      presetAddress_ = dataItem != nullptr ? std::optional<DWORD>(dataItem->m_firstAddress) : std::nullopt;
      if (dataItem != nullptr) dataItem->m_addressIncrement = static_cast<DWORD>(increment);
      dialog.m_firstNumber = first;
      dialog.m_numberOfItems = count;
      dialog.m_numericPlaces = places;
      dialog.m_includingSubtree = subtree;
      return TRUE;
    };
  }
  std::string Items() { return Rows("SELECT Name || ' ' || StartingAddress FROM DataItemsRoot ORDER BY ID"); }

  CTagLevel* device_ = nullptr;
  CMultiplyDlg preset_;
  std::optional<DWORD> presetAddress_;  // set for the data items' dialog
};

TEST_F(MultiplyTest, DataItemsAreNumberedAtRunningAddressesInOneScope) {
  CTagItem* pump = Add(device_, 203, {{"Name", CComVariant(L"Pump")}, {"StartingAddress", CComVariant(LONG{100})}});
  ASSERT_NE(pump, nullptr);
  Answer(1, 3, 3, 2);
  log_.hints.clear();
  ASSERT_TRUE(document_.MultiplyItem(pump));
  EXPECT_EQ(preset_.m_baseText, "Pump");
  EXPECT_EQ(preset_.m_itemText, "\\\\Address Space\\Line\\Plc\\Pump");
  EXPECT_EQ(presetAddress_, 100u);
  EXPECT_TRUE(preset_.m_hideSubtree);
  EXPECT_EQ(Items(), "Pump 100;Pump001 100;Pump002 102;Pump003 104;");
  EXPECT_EQ(log_.Of(13).size(), 1u);
  EXPECT_EQ(log_.Of(14).size(), 1u);
  EXPECT_EQ(services_.progress.starts.back().total, 3u);
  EXPECT_EQ(services_.progress.lines.back(), "Inserting '\\\\Address Space\\Line\\Plc\\Pump003'");
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "3 items have been successfuly inserted.");
}

TEST_F(MultiplyTest, WhatItsProgressLetsThroughNeitherDeletesTheSourceNorReplacesTheDatabase) {
  CTagItem* pump = Add(device_, 203, {{"Name", CComVariant(L"Pump")}, {"StartingAddress", CComVariant(LONG{100})}});
  ASSERT_NE(pump, nullptr);
  const DWORD handle = pump->GetHandle();
  Answer(1, 3, 3);
  // At the first line the user deletes the source and its port and makes a new database.
  services_.progress.onLine = [&] {
    if (services_.progress.lines.size() != 1) return;
    EXPECT_FALSE(document_.DeleteItemByHandle(handle, nullptr));
    EXPECT_FALSE(document_.DeleteItem(device_->GetParent(), nullptr, TRUE));
    document_.OnFileNew();
    EXPECT_FALSE(document_.OnNewDocument());
  };
  ASSERT_TRUE(document_.MultiplyItem(pump));
  EXPECT_EQ(Items(), "Pump 100;Pump001 100;Pump002 101;Pump003 102;");
  EXPECT_EQ(document_.GetDBAccess().FindItem(handle), pump);
  EXPECT_EQ(platform::text::ToUtf8(document_.GetPathName()), path_);
  ASSERT_EQ(services_.boxes.size(), 1u) << services_.Shown();
  EXPECT_EQ(services_.boxes[0].text, "3 items have been successfuly inserted.");
  // Once the operation is over, the same delete goes through.
  services_.progress.onLine = nullptr;
  services_.answers.push_back(IDYES);
  EXPECT_TRUE(document_.DeleteItemByHandle(handle, nullptr));
  EXPECT_EQ(Items(), "Pump001 100;Pump002 101;Pump003 102;");
}

TEST_F(MultiplyTest, NamesAndSummaries) {
  CTagItem* valve = Add(device_, 203, {{"Name", CComVariant(L"V")}});
  ASSERT_NE(valve, nullptr);
  Answer(123, 1, 2);
  ASSERT_TRUE(document_.MultiplyItem(valve));
  EXPECT_EQ(services_.boxes.back().text, "1 item has been successfuly inserted.");
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY ID"), "V;V123;");
  // Cancel, a root row and a read-only database do nothing.
  services_.multiply = nullptr;
  services_.boxes.clear();
  EXPECT_FALSE(document_.MultiplyItem(valve));
  EXPECT_FALSE(document_.MultiplyItem(AddressSpace()));
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(MultiplyTest, ATakenNameAsksAndTheRunGoesOn) {
  CTagItem* pump = Add(device_, 203, {{"Name", CComVariant(L"Pump")}});
  ASSERT_NE(Add(device_, 203, {{"Name", CComVariant(L"Pump2")}}), nullptr);
  ASSERT_NE(Add(device_, 203, {{"Name", CComVariant(L"Pump4")}}), nullptr);
  Answer(1, 4, 1);
  services_.answers = {IDOK, IDYES, IDOK, IDOK};
  ASSERT_TRUE(document_.MultiplyItem(pump));
  std::vector<std::string> texts;
  for (const auto& box : services_.boxes) texts.push_back(box.text);
  ASSERT_EQ(texts.size(), 5u) << services_.Shown();
  EXPECT_EQ(texts[1], "Can't insert item '\\\\Address Space\\Line\\Plc\\Pump2'.\nProceed with multiplying?");
  EXPECT_EQ(services_.boxes[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(texts[3], "Can't insert item '\\\\Address Space\\Line\\Plc\\Pump4'.");
  EXPECT_EQ(services_.boxes[3].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));
  EXPECT_EQ(texts[4], "2 items have been successfuly inserted.\n2 error(s) occurred.");
  EXPECT_EQ(Rows("SELECT Name FROM DataItemsRoot ORDER BY ID"), "Pump;Pump2;Pump4;Pump1;Pump3;");
}

TEST_F(MultiplyTest, ADevicesCopiedSubfoldersBelongToTheCopy) {
  CTagLevel* subfolder = FolderAndSubfolder(device_);
  ASSERT_NE(subfolder, nullptr);
  ASSERT_NE(Add(subfolder, 203, {{"Name", CComVariant(L"Flow")}}), nullptr);
  ASSERT_NE(New(subfolder, 203, {{"Name", CComVariant(L"Draft")}}), nullptr);
  Answer(1, 2, 1, 1, TRUE);
  ASSERT_TRUE(document_.MultiplyItem(device_));
  // The never-saved item is neither copied nor counted: the total is what the run copies, each
  // copy's line one step of it.
  EXPECT_EQ(services_.progress.starts.back().total, 2u * (3 + 1));
  EXPECT_EQ(services_.progress.positions.back(), 2u * (3 + 1));
  EXPECT_EQ(services_.boxes.back().text, "8 items have been successfuly inserted.");
  // Each copy's subfolder hangs below the copy's folder.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems"), "3;");
  EXPECT_EQ(Rows("SELECT d.Name || '/' || f.Name || '/' || s.Name FROM Folders s JOIN Folders f ON "
                 "s.RecursiveParentID = f.ID JOIN Devices d ON s.ParentID = d.ID ORDER BY s.ID"),
            "Plc/F/S;Plc1/F/S;Plc2/F/S;");

  const std::string subfolders = subfolder->GetTable()->TableName;
  ASSERT_TRUE(document_.DeleteItem(device_, nullptr, TRUE));
  document_.DeleteContents();
  for (const char* name : {"Plc1", "Plc2"}) {
    const std::string path = std::string("\\\\Address Space\\Line\\") + name + "\\F\\S";
    CTagItem* copy = document_.FindItemByLocationPath(path, subfolders);
    ASSERT_NE(copy, nullptr) << path;
    ASSERT_TRUE(document_.LoadSubItems(static_cast<CTagLevel*>(copy)));
    EXPECT_EQ(static_cast<CTagLevel*>(copy)->GetChildItems().size(), 1u) << path;
  }
}

TEST_F(MultiplyTest, AReadOnlyDatabaseIsRefused) {
  chmod(path_.c_str(), 0444);
  database_.answers = {IDYES};
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << database_.BoxTexts();
  Answer(1, 2, 1);
  EXPECT_FALSE(document_.MultiplyItem(document_.GetRoot()));
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Configuration database is connected in READ ONLY mode.");
}

}  // namespace
}  // namespace quarnel::test
