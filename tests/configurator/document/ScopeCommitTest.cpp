// The transaction of a bulk operation's scope: taken with its first row, so that a scope that only
// reads keeps no other writer out; and when its commit fails (another program reads the database
// past the wait), said with the database's reason, nothing of it stored and nothing of it left in
// the tree, and the operation answers that it failed.

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>

#include "configurator/database/TransactionOb.h"
#include "configurator/document/ClipboardOffer.h"
#include "configurator/document/CutNotifier.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/MultiplyDlg.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

constexpr int kPortType = 200, kDeviceType = 201, kDataItemType = 203, kFolderType = 40502;

class ScopeCommitTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    CTagLevel* device = PortAndDevice();
    ASSERT_NE(device, nullptr);
    CTagLevel* folder = AddLevel(device, kFolderType, {{"Name", CComVariant(L"F")}});
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(Add(folder, kDataItemType, {{"Name", CComVariant(L"Flow")}}), nullptr);
    ASSERT_NE(Add(device, kDataItemType, {{"Name", CComVariant(L"Level")}}), nullptr);
    ASSERT_NE(AddLevel(device->GetParent(), kDeviceType, {{"Name", CComVariant(L"Other")}}), nullptr);
    line_ = document_.GetItemLocationPath(device->GetParent());
    ASSERT_TRUE(document_.SetCurrentLevel(device->GetHandle(), nullptr, FALSE));
  }

  // The object at the path below the port (the port itself for ""); the tree's objects are read
  // again after a failed commit, so they are always looked up.
  CTagItem* At(const std::string& below, const char* table) {
    return document_.FindItemByLocationPath(below.empty() ? line_ : line_ + "\\" + below, table);
  }
  CTagLevel* Level(const std::string& below, const char* table) { return dynamic_cast<CTagLevel*>(At(below, table)); }

  // What the tree holds below the level, levels read where the tree has not read them yet:
  // "name[children]" for levels, "name" for items, in order of name.
  std::string Shown(CTagLevel* level) {
    if (level == nullptr || !document_.LoadSubItems(level)) return "?";
    std::vector<std::string> names;
    for (CTagLevel* child : level->GetChildLevels()) names.push_back(Name(child) + "[" + Shown(child) + "]");
    for (CTagItem* child : level->GetChildItems()) names.push_back(Name(child));
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  }
  std::string Name(CTagItem* item) {
    std::string name;
    document_.GetItemName(item, name, TRUE);
    return name;
  }

  std::string line_;
};

TEST_F(ScopeCommitTest, AScopeTakesTheWriteLockWithItsFirstRowOnly) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  const auto otherCanWrite = [other] {
    const bool began = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (began) sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    return began;
  };
  {
    // A drag's scope, open until its drop returns: another window's drop must be able to write.
    CTransactionOb scope(&document_, CTransactionOb::kPaste);
    EXPECT_TRUE(otherCanWrite());
    ASSERT_NE(Add(Level("Plc", "Devices"), kDataItemType, {{"Name", CComVariant(L"Moved")}}), nullptr);
    EXPECT_FALSE(otherCanWrite()) << "the scope's rows are held until it ends";
    EXPECT_EQ(Rows("SELECT count(*) FROM DataItemsRoot WHERE Name = 'Moved'"), "0;");
  }
  EXPECT_TRUE(otherCanWrite());
  EXPECT_EQ(Rows("SELECT count(*) FROM DataItemsRoot WHERE Name = 'Moved'"), "1;");
  sqlite3_close(other);
}

// Another program writing keeps the multiply's scope from its transaction: the reservation of IDs
// ahead fails without ending the command, and every copy is refused with the reason.
TEST_F(ScopeCommitTest, AMultiplyBesideAnotherWriterRefusesItsCopiesAndEnds) {
  services_.multiply = [](CMultiplyDlg& dialog) {
    dialog.m_firstNumber = 1;
    dialog.m_numberOfItems = 2;
    dialog.m_numericPlaces = 1;
    return TRUE;
  };
  const std::string before = Everything();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  platform::oledb::SetBusyTimeoutMs(100);
  EXPECT_TRUE(document_.MultiplyItem(At("Plc\\Level", "DataItemsRoot")));
  platform::oledb::SetBusyTimeoutMs(platform::oledb::kBusyTimeoutMs);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(services_.errors.empty());
  EXPECT_NE(services_.errors[0].message.find("Another program is writing to the configuration database"),
            std::string::npos)
      << services_.errors[0].message;
  ASSERT_FALSE(services_.boxes.empty());
  EXPECT_EQ(services_.boxes.back().text, "0 items have been successfuly inserted.\n2 error(s) occurred.");
  EXPECT_EQ(Everything(), before);
}

TEST_F(ScopeCommitTest, AFailedCommitIsSaidUndoneAndTheTreeShowsWhatIsStored) {
  std::shared_ptr<CDataStorage> storage;
  std::shared_ptr<CClipboardOffer> drag;
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::function<BOOL()> run;
  } cases[] = {
      {"paste", [&] { ASSERT_TRUE(document_.CopyItemsToClipboard(At("Plc\\F", "Folders"), FALSE)); },
       [&] { return document_.PasteFromClipboard(At("Plc", "Devices")); }},
      {"paste of a cut", [&] { ASSERT_TRUE(document_.CopyItemsToClipboard(At("Plc\\F", "Folders"), TRUE)); },
       [&] { return document_.PasteFromClipboard(At("Other", "Devices")); }},
      {"drop of a move",
       [&] {
         // As a view drags it: the folder's subtree is read when the drop asks for the data.
         storage = std::make_shared<CDataStorage>(&document_, FALSE, FALSE);
         ASSERT_TRUE(storage->AddLevel(Level("Plc\\F", "Folders"), FALSE, nullptr));
         drag = std::make_shared<CClipboardOffer>();
         document_.RenderDataSource(*drag, storage, FALSE);
         drag->SetData(document_.GetDummyFormatName(), {});
       },
       [&] {
         CClipboardReader dropped(drag);
         return document_.DoDrop(dropped, At("Other", "Devices")->GetHandle(), COPCDocument::kDropEffectMove);
       }},
      {"multiply",
       [&] {
         services_.multiply = [](CMultiplyDlg& dialog) {
           dialog.m_firstNumber = 1;
           dialog.m_numberOfItems = 3;
           dialog.m_numericPlaces = 1;
           return TRUE;
         };
       },
       [&] { return document_.MultiplyItem(At("Plc\\Level", "DataItemsRoot")); }},
      {"delete", [] {}, [&] { return document_.DeleteItem(At("Plc\\F", "Folders"), nullptr, TRUE); }},
  };
  const std::string stored = Everything();
  const std::string shown = Shown(Level("", "Ports"));
  ASSERT_EQ(shown, "Other[] Plc[F[Flow] Level]");
  const std::string reason = "The changes could not be stored in the configuration database '" + path_ +
                             "' and have been undone; the views show what the database holds.\n\n";
  // The box comes over a tree that shows only what is stored.
  std::string shownAtBox;
  services_.onBox = [&] { shownAtBox = Shown(Level("", "Ports")); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    services_.boxes.clear();
    shownAtBox.clear();
    {
      CHeldReader reader(path_);
      EXPECT_FALSE(c.run());
    }
    ASSERT_EQ(services_.boxes.size(), 1u) << services_.Shown();
    EXPECT_EQ(services_.boxes[0].text.rfind(reason, 0), 0u) << services_.boxes[0].text;
    EXPECT_NE(services_.boxes[0].text.find("database is locked"), std::string::npos) << services_.boxes[0].text;
    EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(Everything(), stored);
    EXPECT_EQ(shownAtBox, shown);
    EXPECT_EQ(document_.GetCurrentItem(), At("Plc", "Devices")) << "the user stays where he was";
    // No paste is confirmed to the source of a cut whose objects were not stored.
    CCutNotifier::Instance().Poll();
    EXPECT_EQ(Everything(), stored);
    EXPECT_EQ(Shown(Level("", "Ports")), shown);
  }
}

// A cut, or a drag that moves, stores its copy first; its source deletes the objects after, in a
// transaction of its own. When that one cannot be committed, the box says that the copy was kept and
// the objects are still in their source, as the database and the tree then hold them.
class SourceDeleteTest : public ScopeCommitTest {
 protected:
  void ExpectTheCopyKeptAndSaid() {
    ASSERT_EQ(services_.boxes.size(), 1u) << services_.Shown();
    const std::string said = "The cut or moved objects have been stored where they were pasted or dropped, but they "
                             "could not be deleted from the configuration database '" + path_ + "' and are still in "
                             "their source as well; the views show what the database holds.\n\n";
    EXPECT_EQ(services_.boxes[0].text.rfind(said, 0), 0u) << services_.boxes[0].text;
    EXPECT_NE(services_.boxes[0].text.find("database is locked"), std::string::npos) << services_.boxes[0].text;
    EXPECT_EQ(Rows("SELECT count(*) FROM Folders WHERE Name = 'F'"), "2;");
    EXPECT_EQ(Shown(Level("", "Ports")), "Other[F[Flow]] Plc[F[Flow] Level]");
  }
};

TEST_F(SourceDeleteTest, ACutWhoseSourceCannotBeDeletedSaysThatItsPasteWasKept) {
  ASSERT_TRUE(document_.CopyItemsToClipboard(At("Plc\\F", "Folders"), TRUE));
  // The paste stores the copy and answers at once; the source goes when the window is idle.
  EXPECT_TRUE(document_.PasteFromClipboard(At("Other", "Devices")));
  {
    const CHeldReader reader(path_);
    document_.DeleteMovedSources();
  }
  ExpectTheCopyKeptAndSaid();
}

TEST_F(SourceDeleteTest, AMovingDragWhoseSourceCannotBeDeletedSaysThatItsDropWasKept) {
  auto storage = std::make_shared<CDataStorage>(&document_, FALSE, FALSE);
  ASSERT_TRUE(storage->AddLevel(Level("Plc\\F", "Folders"), FALSE, nullptr));
  auto offer = std::make_shared<CClipboardOffer>();
  document_.RenderDataSource(*offer, storage, FALSE);
  document_.OfferDragMove(*offer, *storage);
  // The drop stores the copy and answers at once; the source goes when the window is idle.
  CClipboardReader dropped(offer);
  ASSERT_TRUE(document_.DoDrop(dropped, Level("Other", "Devices")->GetHandle(), COPCDocument::kDropEffectMove));
  {
    const CHeldReader reader(path_);
    document_.DeleteMovedSources();
  }
  ExpectTheCopyKeptAndSaid();
}

}  // namespace
}  // namespace quarnel::test
