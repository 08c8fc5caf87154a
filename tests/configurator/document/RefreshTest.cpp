// Refresh: the whole tree and a subtree read again (with the pending-edit questions), and the bulk
// loader that reads whole tables and hangs their rows under the objects already in memory.

#include <sqlite3.h>

#include "configurator/database/DatabaseStrings.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

class RefreshTest : public DocumentFixture {
 protected:
  // The loaded tree below level: names, child levels in braces.
  std::string Tree(CTagLevel* level) {
    std::string text;
    for (CTagLevel* child : level->GetChildLevels()) {
      std::string name;
      document_.GetItemName(child, name, TRUE);
      text += name;
      const std::string below = Tree(child);
      if (!below.empty()) text += "{" + below + "}";
      text += " ";
    }
    for (CTagItem* child : level->GetChildItems()) {
      std::string name;
      document_.GetItemName(child, name, TRUE);
      text += name + " ";
    }
    if (!text.empty()) text.pop_back();
    return text;
  }
  // A new document on the same file, nothing below the ports read.
  void Reopen() {
    document_.OnCloseDocument();
    ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << services_.Shown();
    ASSERT_TRUE(document_.LoadSubItems(AddressSpace()));
  }
  BOOL Enabled(UINT command) {
    CCmdUI ui(command);
    document_.OnCmdMsg(command, CCmdTarget::Call::Update, &ui);
    return ui.m_bEnabled;
  }
  // Line/Plc with folder F (subfolder S holding SI), FI in F, DI directly below the device.
  CTagLevel* Plant() {
    CTagLevel* device = PortAndDevice();
    CTagLevel* folder = AddLevel(device, 40502, {{"Name", CComVariant(L"F")}});
    CTagLevel* subfolder = AddLevel(folder, 40502, {{"Name", CComVariant(L"S")}});
    Add(subfolder, 203, {{"Name", CComVariant(L"SI")}});
    Add(folder, 203, {{"Name", CComVariant(L"FI")}});
    Add(device, 203, {{"Name", CComVariant(L"DI")}});
    return device;
  }
};

TEST_F(RefreshTest, GlobalRefreshAsksOnlyOverAPendingEditAndANoChangesNothing) {
  struct Case {
    bool modified;
    int answer;
    bool rebuilt;
  } cases[] = {{false, 0, true}, {true, IDNO, false}, {true, IDYES, true}};
  PortAndDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.modified) + " " + std::to_string(c.answer));
    services_.boxes.clear();
    log_.hints.clear();
    if (c.answer != 0) services_.answers.push_back(c.answer);
    document_.SetModifiedFlag(c.modified);
    // Handles are never given out twice in a row; an address may be.
    const DWORD before = document_.GetRoot()->GetHandle();
    document_.OnCmdMsg(COPCDocument::kCommandGlobalRefresh, CCmdTarget::Call::Execute, nullptr);
    ASSERT_EQ(services_.boxes.size(), c.modified ? 1u : 0u);
    if (c.modified) {
      EXPECT_EQ(services_.boxes[0].text, DatabaseString(50242));
      EXPECT_EQ(services_.boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    }
    EXPECT_EQ(document_.GetRoot()->GetHandle() != before, c.rebuilt);
    EXPECT_EQ(log_.Of(COPCDocument::kHintTreeCleared).size(), c.rebuilt ? 1u : 0u);
    EXPECT_EQ(document_.IsModified(), c.rebuilt ? FALSE : TRUE);
  }
  // The rebuilt tree reads the rows again.
  ASSERT_TRUE(document_.LoadSubItems(AddressSpace()));
  EXPECT_EQ(Tree(AddressSpace()), "Line");
}

TEST_F(RefreshTest, SubtreeRefreshIsForLevelsAndAsksOverAnEditBelow) {
  CTagLevel* device = Plant();
  CTagItem* item = device->GetChildItems().front();
  ASSERT_TRUE(document_.SetCurrentLevel(item->GetHandle(), nullptr, FALSE));
  EXPECT_FALSE(Enabled(COPCDocument::kCommandSubtreeRefresh));
  ASSERT_TRUE(document_.SetCurrentLevel(device->GetHandle(), nullptr, FALSE));
  EXPECT_TRUE(Enabled(COPCDocument::kCommandSubtreeRefresh));

  // A row another program added shows after the refresh; a folder's edit below asks first.
  Sql("INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (900, " + Raw(device, "ID") + ", 'Extra', 1)");
  CTagLevel* folder = device->GetChildLevels().front();
  ASSERT_TRUE(document_.BeginItemEdit(folder, nullptr));
  ASSERT_TRUE(document_.SetItemValueByName(folder, "Name", CComVariant(L"Renamed"), FALSE));
  services_.answers = {IDNO};
  log_.hints.clear();
  document_.OnCmdMsg(COPCDocument::kCommandSubtreeRefresh, CCmdTarget::Call::Execute, nullptr);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, DatabaseString(50243));
  EXPECT_TRUE(log_.hints.empty());
  EXPECT_EQ(Tree(device), "Renamed{S{SI} FI} DI");

  services_.answers = {IDYES};
  document_.OnCmdMsg(COPCDocument::kCommandSubtreeRefresh, CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(log_.hints, (std::vector<std::string>{"16 Plc", "2 Plc"}));
  // The folder is read again with its stored name; its children wait to be read.
  EXPECT_EQ(Tree(device), "F DI Extra");
}

TEST_F(RefreshTest, TheBulkLoaderBuildsTheTreeLazyLoadingWould) {
  Plant();
  CTagLevel* second = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Spare")}});
  AddLevel(second, 201, {{"Name", CComVariant(L"Idle")}});
  Reopen();
  ASSERT_TRUE(document_.LoadSubtree(document_.GetRoot()));
  // The subfolder came through its RecursiveParentID, the top folder through its ParentID.
  EXPECT_EQ(Tree(AddressSpace()), "Line{Plc{F{S{SI} FI} DI}} Spare{Idle}");
  // Folders below folders are marked read where none were found: a subfolder another program
  // adds below S is not asked for.
  CTagLevel* plc = AddressSpace()->GetChildLevels().front()->GetChildLevels().front();
  CTagLevel* s = plc->GetChildLevels().front()->GetChildLevels().front();
  Sql("INSERT INTO Folders (ID, ParentID, RecursiveParentID, Name, Sequence) VALUES (900, " + Raw(plc, "ID") + ", " +
      Raw(s, "ID") + ", 'Late', 1)");
  ASSERT_TRUE(document_.LoadSubItems(s));
  EXPECT_EQ(Tree(s), "SI");
}

TEST_F(RefreshTest, AnUpToDateTableIsNotReadAgainUntilOneOfItsObjectsGoes) {
  CTagLevel* device = Plant();
  CTagLevel* other = AddLevel(device->GetParent(), 201, {{"Name", CComVariant(L"Other")}});
  Add(other, 203, {{"Name", CComVariant(L"Gone")}});
  Reopen();
  ASSERT_TRUE(document_.LoadSubtree(document_.GetRoot()));
  const std::string loaded = "Line{Plc{F{S{SI} FI} DI} Other{Gone}}";
  ASSERT_EQ(Tree(AddressSpace()), loaded);

  CTagLevel* line = AddressSpace()->GetChildLevels().front();
  CTagLevel* plc = line->GetChildLevels().front();
  const std::string plcId = Raw(plc, "ID");
  Sql("INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (900, " + plcId + ", 'Late', 1)");
  ASSERT_TRUE(document_.LoadSubtree(document_.GetRoot()));
  EXPECT_EQ(Tree(AddressSpace()), loaded);

  // A deletion makes the table read again: a level that had read it keeps its children as they are.
  CTagLevel* otherDevice = line->GetChildLevels().back();
  ASSERT_TRUE(document_.DeleteItem(otherDevice->GetChildItems().front(), nullptr, TRUE)) << services_.Shown();
  ASSERT_TRUE(document_.LoadSubtree(document_.GetRoot()));
  EXPECT_EQ(Tree(AddressSpace()), "Line{Plc{F{S{SI} FI} DI} Other}");

  // Only levels that had not read the table take rows from it.
  Reopen();
  line = AddressSpace()->GetChildLevels().front();
  ASSERT_TRUE(document_.LoadSubItems(line));
  ASSERT_TRUE(document_.LoadSubItems(line->GetChildLevels().front()));
  Sql("INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (901, " + plcId + ", 'Later', 1)");
  Sql("INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (902, " + Raw(line->GetChildLevels().back(), "ID") +
      ", 'New', 1)");
  ASSERT_TRUE(document_.LoadSubtree(document_.GetRoot()));
  EXPECT_EQ(Tree(AddressSpace()), "Line{Plc{F{S{SI} FI} DI Late} Other{New}}");
}

TEST_F(RefreshTest, ASavedConversionRedrawsTheLoadedItemsThatUseItOnly) {
  CTagItem* scale = Add(RootRow("ConversionsRoot"), 40503, {{"Name", CComVariant(L"Scale")}});
  ASSERT_NE(scale, nullptr);
  CTagLevel* plc = PortAndDevice();
  ASSERT_NE(plc, nullptr);
  Add(plc, 203, {{"Name", CComVariant(L"Uses")}, {"Conversion", CComVariant(L"Scale")}});
  Add(plc, 203, {{"Name", CComVariant(L"Plain")}});
  CTagLevel* idle = AddLevel(plc->GetParent(), 201, {{"Name", CComVariant(L"Idle")}});
  Add(idle, 203, {{"Name", CComVariant(L"Unread")}, {"Conversion", CComVariant(L"Scale")}});
  Reopen();
  // Plc's items are read, Idle's never are.
  CTagLevel* line = AddressSpace()->GetChildLevels().front();
  ASSERT_TRUE(document_.LoadSubItems(line));
  ASSERT_TRUE(document_.LoadSubItems(line->GetChildLevels().front()));
  CTagLevel* conversions = RootRow("ConversionsRoot");
  ASSERT_TRUE(document_.LoadSubItems(conversions));
  CTagItem* stored = nullptr;
  for (CTagItem* item : conversions->GetChildItems())
    if (item->GetNameText(false) == "Scale") stored = item;
  ASSERT_NE(stored, nullptr);

  log_.hints.clear();
  ASSERT_TRUE(Edit(stored, {{"Name", CComVariant(L"Scaled")}}));
  EXPECT_EQ(log_.Of(COPCDocument::kHintItemSaved), (std::vector<std::string>{"4 Scaled", "4 Uses"}));
}

TEST_F(RefreshTest, TopFoldersOfADeviceNotInMemoryNeverHangUnderAFolderOfTheSameId) {
  // Devices and folders number apart: Plc and folder F2 both take ID 2 here.
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  CTagLevel* first = AddLevel(port, 201, {{"Name", CComVariant(L"A")}});
  AddLevel(first, 40502, {{"Name", CComVariant(L"F1")}});
  CTagLevel* f2 = AddLevel(first, 40502, {{"Name", CComVariant(L"F2")}});
  CTagLevel* other = AddLevel(AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Other")}}), 201,
                              {{"Name", CComVariant(L"B")}});
  AddLevel(other, 40502, {{"Name", CComVariant(L"G")}});
  ASSERT_EQ(Raw(other, "ID"), Raw(f2, "ID"));
  Reopen();

  CTagLevel* line = AddressSpace()->GetChildLevels().front();
  ASSERT_TRUE(document_.LoadSubItems(line));
  CTagLevel* a = line->GetChildLevels().front();
  ASSERT_TRUE(document_.LoadSubtree(a));
  EXPECT_EQ(Tree(line), "A{F1 F2}");
  // B's folder is read where it belongs.
  CTagLevel* otherPort = AddressSpace()->GetChildLevels().back();
  ASSERT_TRUE(document_.LoadSubItems(otherPort));
  ASSERT_TRUE(document_.LoadSubItems(otherPort->GetChildLevels().front()));
  EXPECT_EQ(Tree(AddressSpace()), "Line{A{F1 F2}} Other{B{G}}");
}

}  // namespace
}  // namespace quarnel::test
