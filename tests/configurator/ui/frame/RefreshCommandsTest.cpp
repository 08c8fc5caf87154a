// Global and Subtree Refresh as a user reaches them: the keys in the tree bring rows another program
// wrote, and a pending edit is asked about before it would be lost. An Apply that finds its object,
// or a new object's parent, deleted by another configurator reloads the views by itself.

#include <sqlite3.h>

#include "configurator/ui/dialogs/ErrorsDialog.h"
#include "configurator/ui/forms/TagView.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/document/OtherConfigurator.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

class RefreshCommandsTest : public FrameUserTest {
 protected:
  // Writes behind the configurator's back, as another program would.
  void Sql(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(platform::text::ToUtf8(Document()->GetPathName()).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  QLineEdit* NameControl() const {
    return qobject_cast<QLineEdit*>(FindControl(Frame().GetDialogView(), CTagView::kNameControl));
  }
  // The plant of MakePlant with its folder Tanks chosen in the tree, then deleted by another
  // configurator; Tanks's location path.
  std::string ChooseTanksAnotherConfiguratorDeletes() {
    MakePlant();
    if (HasFatalFailure()) return {};
    const std::string tanks = "\\\\" + AddressSpace().toStdString() + "\\Line\\Plc\\Tanks";
    Click({AddressSpace(), "Line", "Plc", "Tanks"});
    DeleteInOtherConfigurator(platform::text::ToUtf8(Document()->GetPathName()), tanks, "Folders");
    return tanks;
  }
  // Back at the program's loop, the views show what the database holds: the device without the folder.
  bool ViewsReloadWithoutTanks() {
    const QString space = AddressSpace();
    return UntilIdleWorkShows([&] {
      return Find({space, "Line", "Plc"}).isValid() && !Find({space, "Line", "Plc", "Tanks"}).isValid();
    });
  }
};

TEST_F(RefreshCommandsTest, ApplyOfAnObjectAnotherConfiguratorDeletedSaysSoAndTheViewsReload) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    const std::string tanks = ChooseTanksAnotherConfiguratorDeletes();
    if (HasFatalFailure()) return;
    ASSERT_NE(NameControl(), nullptr);
    NameControl()->setFocus();
    NameControl()->selectAll();
    QTest::keyClicks(NameControl(), "Tanks2");
    const DialogRecorder dialogs;
    QTest::mouseClick(qobject_cast<QWidget*>(FindControl(Frame().GetDialogView(), CTagView::kApplyButton)),
                      Qt::LeftButton);
    ASSERT_EQ(dialogs.Dialogs().size(), 1u);
    EXPECT_EQ(dialogs.Dialogs()[0].templateId, CErrorsDialog::kTemplateId);
    // Named as the form has it, as every failed update is.
    EXPECT_EQ(platform::text::ToUtf8(dialogs.Dialogs()[0].texts.at(CErrorsDialog::kMessageId)),
              "Can't update Folder '" + tanks +
                  "2'.\r\nIts row is no longer in the database: another program has deleted it.\r\n");
    EXPECT_TRUE(ViewsReloadWithoutTanks());
    EXPECT_FALSE(Document()->IsModified());
    EXPECT_EQ(Names("Folders"), "");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(boxes_.Boxes().size(), 1u) << "only the question on the way out";
}

// A new data item named in the tree of a folder another configurator has deleted.
TEST_F(RefreshCommandsTest, ANewObjectInAFolderAnotherConfiguratorDeletedSaysSoAndTheViewsReload) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    const std::string tanks = ChooseTanksAnotherConfiguratorDeletes();
    if (HasFatalFailure()) return;
    const DialogRecorder dialogs;
    QTest::keyClick(Tree(), Qt::Key_I, Qt::ControlModifier);
    Settle();
    Rename("Pump");
    ASSERT_EQ(dialogs.Dialogs().size(), 1u);
    EXPECT_EQ(dialogs.Dialogs()[0].templateId, CErrorsDialog::kTemplateId);
    EXPECT_EQ(platform::text::ToUtf8(dialogs.Dialogs()[0].texts.at(CErrorsDialog::kMessageId)),
              "Can't insert Data Item '" + tanks +
                  "\\Pump'.\r\nIts parent is no longer in the database: another program has deleted it.\r\n");
    EXPECT_TRUE(ViewsReloadWithoutTanks());
    EXPECT_EQ(Names("Folders"), "");
    EXPECT_EQ(Names("DataItems"), "");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(boxes_.Boxes().size(), 1u) << "only the question on the way out";
}

TEST_F(RefreshCommandsTest, TheKeysReadAgainAndAskOnlyOverAPendingEdit) {
  boxes_.Answer(IDNO);  // F5 over the pending edit: kept
  boxes_.Answer(IDYES);  // F5 again: dropped
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    const std::string device = Rows(platform::text::ToUtf8(Document()->GetPathName()), "SELECT ID FROM Devices");
    Sql("INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (900, " + device.substr(0, device.size() - 1) +
        ", 'Extra', 100)");

    // Ctrl+F5 on the device reads its children again, without a question.
    Click({space, "Line", "Plc"});
    EXPECT_FALSE(Find({space, "Line", "Plc", "Extra"}).isValid());
    TreeKey(Qt::Key_F5, Qt::ControlModifier);
    EXPECT_TRUE(Find({space, "Line", "Plc", "Extra"}).isValid());
    EXPECT_TRUE(boxes_.Boxes().empty());

    // A name typed into the port's form: F5 warns, No keeps the edit and the tree.
    Click({space, "Line"});
    ASSERT_NE(NameControl(), nullptr);
    NameControl()->setFocus();
    NameControl()->selectAll();
    QTest::keyClicks(NameControl(), "Renamed");
    ASSERT_TRUE(Document()->IsModified());
    Click({space, "Line"});
    TreeKey(Qt::Key_F5);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(platform::text::ToUtf8(boxes_.Boxes()[0].text),
              "Document data is being edited and you have requested to reload them. Do you want to proceed with "
              "reloading and lose the changes?");
    EXPECT_EQ(boxes_.Boxes()[0].type, UINT(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    EXPECT_TRUE(Document()->IsModified());
    ASSERT_NE(NameControl(), nullptr);
    EXPECT_EQ(NameControl()->text(), "Renamed");

    // Yes: the tree is read again, the edit gone, nothing written.
    TreeKey(Qt::Key_F5);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_FALSE(Document()->IsModified());
    EXPECT_TRUE(Find({space, "Line", "Plc", "Extra"}).isValid());
    EXPECT_EQ(Names("Ports"), "Line;");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
