// Global and Subtree Refresh as a user reaches them: the keys in the tree bring rows another program
// wrote, and a pending edit is asked about before it would be lost. A save that finds its object, or
// a new object's parent, deleted by another configurator reloads the views by itself, after asking
// about a form's change not applied; a form shown again over its own change keeps it.

#include <sqlite3.h>

#include <QComboBox>

#include "configurator/ui/dialogs/ErrorsDialog.h"
#include "configurator/ui/forms/DataItemView.h"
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

// A conversion chosen on a data item's form that another configurator deletes before Apply: the box
// says the conversion is gone, and the views and the form's list of conversions are read again, so
// the list no longer offers it.
TEST_F(RefreshCommandsTest, ApplyOfAConversionAnotherConfiguratorDeletedSaysSoAndTheListNoLongerOffersIt) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    Click({"Conversions"});
    Choose({"Edit", "New", "Conversion"});
    Rename("Scale");
    ASSERT_NE(Names("Conversions").find("Scale;"), std::string::npos) << Names("Conversions");
    Click({space, "Line", "Plc", "Tanks", "Level"});
    const auto conversions = [&] {
      return qobject_cast<QComboBox*>(FindControl(Frame().GetDialogView(), CDataItemView::kConversion));
    };
    QComboBox* combo = conversions();
    ASSERT_NE(combo, nullptr) << "no data item form";
    ASSERT_TRUE(combo->isEnabled());
    ASSERT_GE(combo->findText("Scale"), 0);
    combo->setFocus();
    QTest::keyClicks(combo, "Scale");
    Settle();
    ASSERT_EQ(combo->currentText(), "Scale");
    ASSERT_TRUE(Document()->IsModified());
    const std::string path = platform::text::ToUtf8(Document()->GetPathName());
    ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(path, "\\\\Conversions\\Scale", "Conversions"));
    const std::string stored = Rows(path, "SELECT * FROM DataItems");

    const DialogRecorder dialogs;
    QTest::mouseClick(qobject_cast<QWidget*>(FindControl(Frame().GetDialogView(), CTagView::kApplyButton)),
                      Qt::LeftButton);
    ASSERT_EQ(dialogs.Dialogs().size(), 1u);
    EXPECT_EQ(dialogs.Dialogs()[0].templateId, CErrorsDialog::kTemplateId);
    EXPECT_EQ(platform::text::ToUtf8(dialogs.Dialogs()[0].texts.at(CErrorsDialog::kMessageId)),
              "Can't update Data Item '\\\\" + space.toStdString() +
                  "\\Line\\Plc\\Tanks\\Level'.\r\nThe Conversion it refers to is no longer in the database: another "
                  "program has deleted it.\r\n");
    EXPECT_TRUE(UntilIdleWorkShows([&] {
      QComboBox* again = conversions();
      return again != nullptr && again->count() > 0 && again->findText("Scale") < 0;
    })) << "the form's list still offers the deleted conversion";
    EXPECT_FALSE(Find({"Conversions", "Scale"}).isValid());
    EXPECT_FALSE(Document()->IsModified());
    EXPECT_EQ(Rows(path, "SELECT * FROM DataItems"), stored);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(boxes_.Boxes().size(), 1u) << "only the question on the way out";
}

// The reload the program makes by itself once a rename found its object deleted by another
// configurator asks first about the change typed on another object's form: Cancel keeps it on the
// form, still pending, over the views read again; Yes stores it first.
class ReloadOverAFormsChangeTest : public RefreshCommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReloadOverAFormsChangeTest, TheChangeIsAskedAboutBeforeTheViewsReload) {
  const std::wstring asked = ChangeQuestion(L"Folder");
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    NewFolder({space, "Line", "Plc"}, "Pumps");
    ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(platform::text::ToUtf8(Document()->GetPathName()),
                                                      "\\\\" + space.toStdString() + "\\Line\\Plc\\Pumps", "Folders"));
    Click({space, "Line", "Plc", "Tanks"});
    TypeName("Tanksx");

    boxes_.Answer(IDCANCEL);  // the right click would leave the form: it stays
    boxes_.Answer(GetParam());  // the reload
    const DialogRecorder dialogs;
    RenameInTree({space, "Line", "Plc", "Pumps"}, "Pumps2");
    ASSERT_EQ(dialogs.Dialogs().size(), 1u) << "the rename did not fail";
    ASSERT_TRUE(UntilIdleWorkShows([&] { return !Find({space, "Line", "Plc", "Pumps"}).isValid(); }));
    ASSERT_EQ(boxes_.Boxes().size(), 2u) << "the reload asked nothing";
    EXPECT_EQ(boxes_.Boxes()[1].text, asked);
    EXPECT_EQ(boxes_.Boxes()[1].type, UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
    ASSERT_NE(NameControl(), nullptr);
    EXPECT_EQ(NameControl()->text(), "Tanksx");
    const bool kept = GetParam() == IDCANCEL;
    EXPECT_EQ(Document()->IsModified() != FALSE, kept);
    EXPECT_EQ(Names("Folders"), kept ? "Tanks;" : "Tanksx;");
    EXPECT_EQ(Tree()->currentIndex(), Find({space, "Line", "Plc", kept ? "Tanks" : "Tanksx"}));
    if (kept) {
      // Still pending: leaving the form asks, and Yes stores what was typed.
      EXPECT_EQ(ClickAnswering({space, "Line"}, IDYES), asked) << "the change was dropped unasked";
      EXPECT_EQ(Names("Folders"), "Tanksx;");
    }
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReloadOverAFormsChangeTest, ::testing::Values(IDCANCEL, IDYES), AnswerName);

// A form shown again over its own change not applied keeps it, still pending: the level's subtree
// read again by Ctrl+F5 (its own row is not), the form view put away and back by F11.
TEST_F(RefreshCommandsTest, TheFormShownAgainKeepsItsChangeNotApplied) {
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    const struct {
      const char* how;
      std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
      const char* typed;
    } cases[] = {
        {"subtree refresh", {{Qt::Key_F5, Qt::ControlModifier}}, "Plc2"},
        {"form view off and on", {{Qt::Key_F11, Qt::NoModifier}, {Qt::Key_F11, Qt::NoModifier}}, "Plc3"},
    };
    QString device = "Plc";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.how);
      Click({space, "Line", device});
      TypeName(c.typed);
      Tree()->setFocus();
      for (const auto& [key, modifiers] : c.keys) TreeKey(key, modifiers);
      ASSERT_NE(NameControl(), nullptr);
      EXPECT_EQ(NameControl()->text(), c.typed);
      EXPECT_TRUE(Document()->IsModified());
      EXPECT_EQ(ClickAnswering({space, "Line"}, IDYES), ChangeQuestion(L"Device")) << "the change was dropped unasked";
      EXPECT_EQ(Names("Devices"), std::string(c.typed) + ";");
      device = c.typed;
    }
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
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
