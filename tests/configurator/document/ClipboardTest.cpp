// Copy, cut, paste and drop through the clipboard: a cut's objects go only when a paste confirms
// that it took them, by the token of the current cut; reading the clipboard, a refused paste or
// malformed data deletes nothing.

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "configurator/database/TransactionOb.h"
#include "configurator/document/CutNotifier.h"
#include "configurator/document/DataStorage.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

class ClipboardTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    device_ = PortAndDevice();
    ASSERT_NE(device_, nullptr);
    subfolder_ = FolderAndSubfolder(device_);
    ASSERT_NE(subfolder_, nullptr);
    folder_F_ = subfolder_->GetParent();
    ASSERT_NE(Add(folder_F_, 203, {{"Name", CComVariant(L"Level")}}), nullptr);
    other_ = AddLevel(device_->GetParent(), 201, {{"Name", CComVariant(L"Other")}});
    ASSERT_NE(other_, nullptr);
  }
  std::string Folders() { return Rows("SELECT ParentID || ':' || Name FROM Folders WHERE RecursiveParentID IS NULL"); }
  // The offer of a drag of the level, as a view makes it: the level's subtree is read only when a
  // drop asks for the data, and a drop that stored a move answers with the drag's token.
  std::shared_ptr<CClipboardOffer> Drag(CTagLevel* level, std::shared_ptr<CDataStorage>& storage,
                                        std::string* token = nullptr) {
    storage = std::make_shared<CDataStorage>(&document_, FALSE, FALSE);
    EXPECT_TRUE(storage->AddLevel(level, FALSE, nullptr));
    auto drag = std::make_shared<CClipboardOffer>();
    document_.RenderDataSource(*drag, storage, FALSE);
    const std::string made = document_.OfferDragMove(*drag, *storage);
    if (token != nullptr) *token = made;
    return drag;
  }
  // What a drop in another process sends to this one's socket.
  static void SendToNotifier(const std::string& message) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, CCutNotifier::Instance().GetSocketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    close(fd);
  }
  // What a clipboard manager does: every format read.
  void ReadEveryFormat() {
    auto data = services_.GetClipboard();
    for (const std::string& format : data->GetFormats()) {
      std::vector<BYTE> bytes;
      EXPECT_TRUE(data->GetData(format, bytes)) << format;
    }
  }

  CTagLevel* device_ = nullptr;
  CTagLevel* folder_F_ = nullptr;
  CTagLevel* subfolder_ = nullptr;
  CTagLevel* other_ = nullptr;
};

TEST_F(ClipboardTest, ACutGoesOnlyOnceAPasteTookItAndASecondPasteCopies) {
  ASSERT_TRUE(document_.CanCopyItem(folder_F_));
  ASSERT_TRUE(document_.CopyItemsToClipboard(folder_F_, TRUE));
  EXPECT_TRUE(folder_F_->IsCutMarked());
  EXPECT_EQ(log_.Of(11), (std::vector<std::string>{"11 F"}));
  EXPECT_EQ(services_.clipboard->GetFormats(),
            (std::vector<std::string>{document_.GetDescriptorFormatName(), document_.GetDataFormatName(),
                                      document_.GetDummyFormatName()}));
  ReadEveryFormat();
  EXPECT_EQ(Folders(), "1:F;");

  ASSERT_TRUE(document_.CanPaste(other_));
  EXPECT_FALSE(document_.CanPaste(device_->GetParent()));  // a port takes no folder
  ASSERT_TRUE(document_.PasteFromClipboard(other_)) << services_.Shown();
  EXPECT_EQ(Folders(), "1:F;2:F;");
  // The cut goes when the window is next idle.
  document_.DeleteMovedSources();
  EXPECT_EQ(Folders(), "2:F;");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems"), "1;");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DeletedObjects WHERE ID = 1"), "1;");
  EXPECT_TRUE(document_.GetCutItems().empty());

  ASSERT_TRUE(document_.PasteFromClipboard(other_));
  EXPECT_EQ(Folders(), "2:F;2:Copy_of_F;");
}

TEST_F(ClipboardTest, ARefusedPasteAndAnOldCutDeleteNothing) {
  ASSERT_TRUE(document_.CopyItemsToClipboard(folder_F_, TRUE));
  // Into its own subtree: refused, the cut stays marked.
  EXPECT_TRUE(document_.PasteFromClipboard(subfolder_));
  EXPECT_EQ(Folders(), "1:F;");
  EXPECT_TRUE(folder_F_->IsCutMarked());
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_NE(services_.boxes[0].text.find("The destination item is a subitem of source item."), std::string::npos);

  // A copy replaces the cut: its marks go, and a paste of the old data only copies.
  const std::shared_ptr<CClipboardOffer> oldCut = services_.clipboard;
  ASSERT_TRUE(document_.CopyItemsToClipboard(other_, FALSE));
  EXPECT_FALSE(folder_F_->IsCutMarked());
  CClipboardReader old(oldCut);
  ASSERT_TRUE(document_.DoPasteItems(old, other_->GetHandle()));
  EXPECT_EQ(Folders(), "1:F;2:F;");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DeletedObjects"), "0;");
}

TEST_F(ClipboardTest, MalformedOrForeignDataIsRefusedBeforeAnyInsert) {
  ASSERT_TRUE(document_.CopyItemsToClipboard(folder_F_, FALSE));
  std::vector<BYTE> description;
  std::vector<BYTE> data;
  ASSERT_TRUE(services_.clipboard->GetData(document_.GetDescriptorFormatName(), description));
  ASSERT_TRUE(services_.clipboard->GetData(document_.GetDataFormatName(), data));
  const auto offer = [&](std::vector<BYTE> descriptor, std::vector<BYTE> copied, const std::string& suffix) {
    auto made = std::make_shared<CClipboardOffer>();
    made->SetData(document_.GetDescriptorFormatName() + suffix, std::move(descriptor));
    made->SetData(document_.GetDataFormatName() + suffix, std::move(copied));
    made->SetData(document_.GetDummyFormatName() + suffix, {});
    return made;
  };
  const std::string before = Everything();
  CClipboardReader truncated(offer(description, std::vector<BYTE>(data.begin(), data.end() - 3), ""));
  EXPECT_TRUE(document_.CanDropData(truncated, other_));
  // The paste ends as one whose engine failed: TRUE, nothing inserted, the reason kept.
  EXPECT_TRUE(document_.DoPasteItems(truncated, other_->GetHandle()));
  EXPECT_EQ(document_.GetLastErrorText(), "The copied data cannot be read.");
  CClipboardReader badDescription(offer(std::vector<BYTE>(description.begin(), description.end() - 1), data, ""));
  EXPECT_FALSE(document_.CanDropData(badDescription, other_));
  // Another product's configurator names its formats apart.
  CClipboardReader foreign(offer(description, data, "x"));
  EXPECT_FALSE(document_.CanDropData(foreign, other_));
  EXPECT_EQ(Everything(), before);
}

TEST_F(ClipboardTest, AnotherProcessConfirmsByTheTokenOfTheCurrentCut) {
  ASSERT_TRUE(document_.CopyItemsToClipboard(folder_F_, TRUE));
  CCutNotifier& notifier = CCutNotifier::Instance();
  ASSERT_FALSE(notifier.GetSocketPath().empty());
  SendToNotifier("pasted 0123");
  SendToNotifier("deleted " + document_.GetCutToken());
  notifier.Poll();
  EXPECT_EQ(Folders(), "1:F;");
  // Names from the clipboard reach only sockets this program makes.
  EXPECT_FALSE(notifier.SendPasted("../configurator-1.sock", document_.GetCutToken()));
  EXPECT_FALSE(notifier.SendPasted("quarnel.sock", document_.GetCutToken()));
  EXPECT_EQ(Folders(), "1:F;");

  SendToNotifier("pasted " + document_.GetCutToken());
  notifier.Poll();
  document_.DeleteMovedSources();
  EXPECT_EQ(Folders(), "");
  EXPECT_TRUE(document_.GetCutItems().empty());
}

TEST_F(ClipboardTest, ADragRendersItsSubtreeOnlyWhenDroppedAndAMoveIntoItselfIsRefused) {
  std::shared_ptr<CDataStorage> storage;
  const std::shared_ptr<CClipboardOffer> drag = Drag(folder_F_, storage);
  EXPECT_FALSE(storage->GetLevels().front()->IsComplete());
  CClipboardReader dropped(drag);
  EXPECT_FALSE(document_.DoDrop(dropped, subfolder_->GetHandle(), COPCDocument::kDropEffectMove));
  EXPECT_TRUE(storage->GetLevels().front()->IsComplete());
  EXPECT_FALSE(document_.DoDrop(dropped, folder_F_->GetChildItems().front()->GetHandle(),
                                COPCDocument::kDropEffectCopy));  // no level
  ASSERT_TRUE(document_.DoDrop(dropped, other_->GetHandle(), COPCDocument::kDropEffectCopy));
  EXPECT_EQ(Folders(), "1:F;2:F;");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems"), "2;");
}

// Drops in other processes answer moving drags after their views' drags have ended, each by its
// own drag's token: the source goes then, once no operation holds objects, and only for drops that
// stored the move.
TEST_F(ClipboardTest, AMovingDragsSourceGoesOnlyOnceItsOwnDropSaysItStoredIt) {
  std::shared_ptr<CDataStorage> storage;
  std::string first;
  std::string second;
  std::string nowhere;
  Drag(folder_F_, storage, &first);
  EXPECT_FALSE(document_.EndDragMove(first, COPCDocument::kDropEffectMove));
  // A second drag before the first is answered.
  Drag(other_, storage, &second);
  EXPECT_FALSE(document_.EndDragMove(second, COPCDocument::kDropEffectMove));
  // A drag dropped nowhere is not answered: a token heard for it is none of a drag's.
  Drag(device_, storage, &nowhere);
  EXPECT_FALSE(document_.EndDragMove(nowhere, COPCDocument::kDropEffectNone));
  const std::string before = Everything();
  {
    // An operation runs as the answers come.
    CTransactionOb scope(&document_, CTransactionOb::kPaste);
    for (const std::string& token : {second, nowhere}) SendToNotifier("pasted " + token);
    CCutNotifier::Instance().Poll();
    document_.DeleteMovedSources();
    EXPECT_EQ(Everything(), before);
  }
  document_.DeleteMovedSources();
  EXPECT_EQ(Rows("SELECT Name FROM Devices"), "Plc;");
  EXPECT_EQ(Folders(), "1:F;");
  SendToNotifier("pasted " + first);
  CCutNotifier::Instance().Poll();
  document_.DeleteMovedSources();
  EXPECT_EQ(Folders(), "");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems"), "0;");
  EXPECT_TRUE(services_.boxes.empty()) << services_.Shown();
}

// A drop that stored a move, or a paste that stored a cut, whose source cannot be told (its process
// has ended) leaves the objects in both places and says so.
TEST_F(ClipboardTest, AMoveWhoseSourceCannotBeToldStaysInBothPlacesAndIsSaid) {
  const std::string gone = CCutNotifier::MakeToken() + " configurator-999999999.sock";
  const std::string path = document_.GetItemLocationPath(folder_F_);
  const struct {
    const char* name;
    bool paste;
    const char* folders;
  } cases[] = {
      {"a moving drag's drop", false, "1:F;2:F;"},
      {"a paste of a cut", true, "1:F;2:F;2:Copy_of_F;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services_.boxes.clear();
    std::shared_ptr<CDataStorage> storage;
    std::shared_ptr<CClipboardOffer> offer;
    if (c.paste) {
      ASSERT_TRUE(document_.CopyItemsToClipboard(folder_F_, TRUE));
      offer = services_.clipboard;
    } else {
      offer = Drag(folder_F_, storage);
    }
    offer->SetData(document_.GetDummyFormatName(), std::vector<BYTE>(gone.begin(), gone.end()));
    CClipboardReader data(offer);
    EXPECT_TRUE(c.paste ? document_.DoPasteItems(data, other_->GetHandle())
                        : document_.DoDrop(data, other_->GetHandle(), COPCDocument::kDropEffectMove));
    CCutNotifier::Instance().Poll();
    document_.DeleteMovedSources();
    EXPECT_EQ(Folders(), c.folders);
    // Both are shown too.
    EXPECT_EQ(document_.FindItemByLocationPath(path, "Folders"), folder_F_);
    ASSERT_EQ(services_.boxes.size(), 1u) << services_.Shown();
    EXPECT_EQ(services_.boxes[0].text,
              "The moved objects have been stored here, but the configurator window they were cut or dragged from "
              "could not be told to delete them: they are now in both places.");
  }
}

// A cut or a moving drag still waiting for its answer when the tree is read again (the whole tree,
// or the subtree that holds it) finds its objects again by their rows: the answer still deletes
// them, and a cut object keeps its look until then.
TEST_F(ClipboardTest, AWaitingCutOrMoveIsFoundAgainAfterTheTreeIsReadAgain) {
  const std::string devicePath = document_.GetItemLocationPath(device_);
  const auto device = [&] { return dynamic_cast<CTagLevel*>(document_.FindItemByLocationPath(devicePath, "Devices")); };
  const struct {
    const char* name;
    const wchar_t* folder;
    bool cut;
    bool subtree;
  } cases[] = {
      {"a cut, the whole tree read again", L"M1", true, false},
      {"a cut, the device's subtree read again", L"M2", true, true},
      {"a moving drag, the whole tree read again", L"M3", false, false},
      {"a moving drag, the device's subtree read again", L"M4", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTagLevel* folder = AddLevel(device(), 40502, {{"Name", CComVariant(c.folder)}});
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(Add(folder, 203, {{"Name", CComVariant(L"Flow")}}), nullptr);
    const std::string path = document_.GetItemLocationPath(folder);
    std::string token;
    if (c.cut) {
      ASSERT_TRUE(document_.CopyItemsToClipboard(folder, TRUE));
      token = document_.GetCutToken();
    } else {
      std::shared_ptr<CDataStorage> storage;
      Drag(folder, storage, &token);
      EXPECT_FALSE(document_.EndDragMove(token, COPCDocument::kDropEffectMove));
    }
    if (c.subtree) {
      ASSERT_TRUE(document_.SetCurrentLevel(device()->GetHandle(), nullptr, FALSE));
      document_.OnSubtreeRefresh();
    } else {
      document_.OnGlobalRefresh();
    }
    CTagItem* again = document_.FindItemByLocationPath(path, "Folders");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->IsCutMarked(), c.cut);

    SendToNotifier("pasted " + token);
    CCutNotifier::Instance().Poll();
    document_.DeleteMovedSources();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folders WHERE Name LIKE 'M_'"), "0;");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems WHERE Name = 'Flow'"), "0;");
    EXPECT_EQ(document_.FindItemByLocationPath(path, "Folders"), nullptr);
    EXPECT_TRUE(document_.GetCutItems().empty());
  }
  EXPECT_TRUE(services_.boxes.empty()) << services_.Shown();
}

TEST_F(ClipboardTest, AMoveWhoseRenderingWasCancelledIsRefusedSoItsSourceStays) {
  std::shared_ptr<CDataStorage> storage;
  const std::shared_ptr<CClipboardOffer> drag = Drag(folder_F_, storage);
  // The user cancels while the dragged folder's subtree is read for the drop.
  services_.progress.cancelAtLine = 1;
  const std::string before = Everything();
  CClipboardReader dropped(drag);
  ASSERT_TRUE(document_.CanDropData(dropped, other_));
  // FALSE: the dragging view deletes the source of a move only after a drop that took it.
  EXPECT_FALSE(document_.DoDrop(dropped, other_->GetHandle(), COPCDocument::kDropEffectMove));
  EXPECT_FALSE(services_.progress.lines.empty());
  EXPECT_EQ(Everything(), before);
  EXPECT_TRUE(other_->GetChildLevels().empty());
}

TEST_F(ClipboardTest, ALevelWhoseSubtreeCannotBeReadIsNeitherPastedNorMovedAway) {
  const std::string path = document_.GetItemLocationPath(folder_F_);
  const std::string other = document_.GetItemLocationPath(other_);
  // A fresh start: nothing below the top levels read; then the folder's data items cannot be read.
  document_.DeleteContents();
  const auto itemsReadable = [this](bool readable) {
    const char* sql = readable ? "ALTER TABLE Gone RENAME TO DataItems" : "ALTER TABLE DataItems RENAME TO Gone";
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  const auto folder = [&] { return dynamic_cast<CTagLevel*>(document_.FindItemByLocationPath(path, "Folders")); };
  const auto target = [&] { return document_.FindItemByLocationPath(other, "Devices"); };
  ASSERT_NE(folder(), nullptr);
  itemsReadable(false);
  ASSERT_TRUE(document_.CopyItemsToClipboard(folder(), TRUE));
  EXPECT_FALSE(services_.errors.empty()) << "the failed read is said";
  EXPECT_TRUE(document_.PasteFromClipboard(target()));
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_NE(services_.boxes[0].text.find("The source's subitems could not be read, so the copy is not whole."),
            std::string::npos)
      << services_.boxes[0].text;

  // A drag that moves it: the subtree is read for the drop, and fails again.
  std::shared_ptr<CDataStorage> storage;
  CClipboardReader dropped(Drag(folder(), storage));
  EXPECT_FALSE(document_.DoDrop(dropped, target()->GetHandle(), COPCDocument::kDropEffectMove));
  itemsReadable(true);
  CCutNotifier::Instance().Poll();
  EXPECT_EQ(Folders(), "1:F;");
  EXPECT_EQ(Rows("SELECT Name FROM DataItems"), "Level;");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DeletedObjects"), "0;");
}

}  // namespace
}  // namespace quarnel::test
