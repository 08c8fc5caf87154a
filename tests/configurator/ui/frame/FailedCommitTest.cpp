// A paste whose commit fails, as a user meets it: another program reads the database past the
// wait; a box says why, and the tree shows only what the database holds, still at the level the
// user was on. A change typed on a form and not applied stays there, for the object of its row.

#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "tests/configurator/document/OtherConfigurator.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/support/ui/DialogRecorder.h"

namespace quarnel::test {
namespace {

class FailedCommitTest : public FrameUserTest {
 protected:
  // Tanks copied and pasted into Plc, by the menus, while another program reads the database.
  void PasteThatCannotBeStored() {
    const QString space = AddressSpace();
    Click({space, "Line", "Plc", "Tanks"});
    Choose({"Edit", "Copy"});
    Click({space, "Line", "Plc"});
    CHeldReader reader(platform::text::ToUtf8(Document()->GetPathName()));
    Choose({"Edit", "Paste"});
  }
  // The program started on the plant of MakePlant, its data item Level copied by the tree's context
  // menu, and its folder Tanks chosen: the folder's form.
  void CopyLevelThenChooseTanks() {
    StartWorking();
    if (HasFatalFailure()) return;
    MakePlant();
    if (HasFatalFailure()) return;
    ClickInContextMenu({"Copy"},
                       [&] { RightClick(Tree()->viewport(), At({AddressSpace(), "Line", "Plc", "Tanks", "Level"})); });
    Click({AddressSpace(), "Line", "Plc", "Tanks"});
  }
  // The copy pasted into the device by the tree's context menu (whose right click asks first about
  // a form's change).
  void PasteIntoPlc() {
    ClickInContextMenu({"Paste"}, [&] { RightClick(Tree()->viewport(), At({AddressSpace(), "Line", "Plc"})); });
  }
  QWidget* Button(int id) const { return FindControl(Frame().GetDialogView(), id); }
  void Press(int id) {
    QWidget* button = Button(id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
    Settle();
  }
};

TEST_F(FailedCommitTest, APasteThatCannotBeStoredIsSaidAndTheTreeShowsWhatIsStored) {
  boxes_.Answer(IDOK);  // the failure
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    const std::string path = platform::text::ToUtf8(Document()->GetPathName());
    PasteThatCannotBeStored();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    const std::string text = platform::text::ToUtf8(boxes_.Boxes()[0].text);
    EXPECT_EQ(text.rfind("The changes could not be stored in the configuration database '" + path +
                             "' and have been undone; the views show what the database holds.\n\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("database is locked"), std::string::npos) << text;
    EXPECT_EQ(boxes_.Boxes()[0].type, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(Names("Folders"), "Tanks;");
    EXPECT_FALSE(Find({space, "Line", "Plc", "Copy_of_Tanks"}).isValid());
    EXPECT_TRUE(Find({space, "Line", "Plc", "Tanks", "Level"}).isValid());
    EXPECT_EQ(Tree()->currentIndex(), Find({space, "Line", "Plc"}));
  });
  EXPECT_EQ(code, 0);
}

// The views read again put the user back on his level in two steps (the tree's top, then the level),
// which the frame arranges its panes for after the notification: the first, outrun by the second,
// must not count as the user closing the form pane.
TEST_F(FailedCommitTest, TheFormsStayOnAfterTheViewsAreReadAgain) {
  boxes_.Answer(IDOK);  // the failure
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    PasteThatCannotBeStored();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    Settle();
    EXPECT_NE(Frame().GetDialogView(), nullptr) << "the form of the level the user is back on";
    EXPECT_TRUE(GetSettingsOpt().DetailsView);
    // The top has no form; the next level with one shows it again.
    Click({space});
    Click({space, "Line", "Plc", "Tanks"});
    EXPECT_NE(Frame().GetDialogView(), nullptr);
  });
  EXPECT_EQ(code, 0);
}

// A change typed on a form and not applied when a paste's commit fails: the failure is told first,
// with the change still on the form, then the question. Cancel, or a Yes whose save fails on the same
// held lock, keeps it on the form, still pending, until the user leaves the form; No drops it.
class FailedCommitOverAFormsChangeTest : public FailedCommitTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedCommitOverAFormsChangeTest, TheFailureIsToldThenTheChangeAskedAbout) {
  const std::wstring asked = ChangeQuestion(L"Folder");
  const int code = RunWith({}, [&] {
    CopyLevelThenChooseTanks();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    const std::string path = platform::text::ToUtf8(Document()->GetPathName());
    TypeName("Tanksx");

    boxes_.Answer(IDCANCEL);  // the right click would leave the form: it stays
    boxes_.Answer(IDOK);  // the failure
    boxes_.Answer(GetParam());  // the question
    // As a real box's loop does, the failure's lets the views arrange themselves for the level read again.
    boxes_.OnShow([](const MessageBoxRecorder::Box& box) {
      if (box.type == UINT(MB_OK | MB_ICONERROR)) QCoreApplication::sendPostedEvents();
    });
    const DialogRecorder dialogs;
    {
      CHeldReader reader(path);
      PasteIntoPlc();
    }
    ASSERT_EQ(boxes_.Boxes().size(), 3u);
    const std::string failure = platform::text::ToUtf8(boxes_.Boxes()[1].text);
    EXPECT_EQ(failure.rfind("The changes could not be stored in the configuration database '" + path +
                                "' and have been undone; the views show what the database holds. The change typed on "
                                "the form and not yet applied is still on the form; you are asked next whether to "
                                "save it.\n\n",
                            0),
              0u)
        << failure;
    EXPECT_EQ(boxes_.Boxes()[1].type, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(boxes_.Boxes()[2].text, asked);
    EXPECT_EQ(Names("DataItems"), "Level;");
    EXPECT_FALSE(Find({space, "Line", "Plc", "Level"}).isValid());
    // Yes tried to store the change and could not: said in the errors dialog.
    EXPECT_EQ(dialogs.Dialogs().size(), GetParam() == IDYES ? 1u : 0u);
    const bool kept = GetParam() != IDNO;
    ASSERT_NE(NameControl(), nullptr);
    EXPECT_EQ(NameControl()->text(), kept ? "Tanksx" : "Tanks");
    EXPECT_EQ(Document()->IsModified() != FALSE, kept);
    EXPECT_EQ(Tree()->currentIndex(), Find({space, "Line", "Plc", "Tanks"}));
    EXPECT_EQ(Names("Folders"), "Tanks;");
    if (kept) {
      EXPECT_EQ(ClickAnswering({space, "Line"}, IDYES), asked) << "the change was dropped unasked";
      EXPECT_EQ(Names("Folders"), "Tanksx;");
    }
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedCommitOverAFormsChangeTest, ::testing::Values(IDCANCEL, IDYES, IDNO),
                         AnswerName);

// A new object named on its form and not applied has no row to be found again by after the views
// are read again: it is asked about before, and Yes stores it once the other program has finished
// reading.
TEST_F(FailedCommitTest, ANewObjectsChangeIsAskedAboutBeforeTheViewsAreReadAgain) {
  const std::wstring asked = ChangeQuestion(L"Folder");
  const int code = RunWith({}, [&] {
    CopyLevelThenChooseTanks();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    const std::string path = platform::text::ToUtf8(Document()->GetPathName());
    ASSERT_NO_FATAL_FAILURE(Press(CTagView::kAddNewButton));
    TypeName("Pumps");

    boxes_.Answer(IDCANCEL);  // the right click would leave the form: it stays
    boxes_.Answer(IDYES);  // the failed commit's question
    boxes_.Answer(IDOK);  // the failure
    CHeldReader reader(path);
    int questions = 0;
    boxes_.OnShow([&](const MessageBoxRecorder::Box& box) {
      if (box.type == UINT(MB_YESNOCANCEL | MB_ICONQUESTION) && ++questions == 2) reader.End();
    });
    PasteIntoPlc();
    ASSERT_EQ(boxes_.Boxes().size(), 3u);
    EXPECT_EQ(boxes_.Boxes()[1].text, asked);
    EXPECT_EQ(boxes_.Boxes()[2].type, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(Names("Folders"), "Pumps;Tanks;");
    EXPECT_EQ(Names("DataItems"), "Level;");
    EXPECT_EQ(Tree()->currentIndex(), Find({space, "Line", "Plc", "Pumps"}));
    ASSERT_NE(NameControl(), nullptr);
    EXPECT_EQ(NameControl()->text(), "Pumps");
    EXPECT_FALSE(Document()->IsModified());
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

// What became of the form's object before the views are read again, besides the change typed last.
enum class EMeanwhile {
  kNameApplied,  // a name applied on its form first
  kNewApplied,  // made by Add New and applied on its form first
  kRenamedElsewhere,  // renamed by another configurator
  kMovedElsewhere,  // moved into another folder by another program
};

struct SKeptChangeCase {
  const char* name;
  EMeanwhile meanwhile;
  int answer;
};

// A change typed on a form and not applied, kept over the views read again after a failed commit
// (Cancel, or a Yes whose save fails on the held lock): the form knows its object by its row, and
// the user is back on it whatever its name and place have become; Apply then stores what was typed.
class KeptChangeOverAFailedCommitTest : public FailedCommitTest,
                                        public ::testing::WithParamInterface<SKeptChangeCase> {
 protected:
  // The question about the form's change answered whenever it comes; the failure takes its OK.
  void AnswerChangeQuestion(int answer) {
    boxes_.OnShow([this, answer](const MessageBoxRecorder::Box& box) {
      if (box.type == UINT(MB_YESNOCANCEL | MB_ICONQUESTION)) boxes_.Answer(answer);
    });
  }
};

TEST_P(KeptChangeOverAFailedCommitTest, TheFormKeepsItsObjectByItsRow) {
  const SKeptChangeCase& c = GetParam();
  const int code = RunWith({}, [&] {
    CopyLevelThenChooseTanks();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    const std::string path = platform::text::ToUtf8(Document()->GetPathName());
    if (c.meanwhile == EMeanwhile::kMovedElsewhere) {
      NewFolder({space, "Line", "Plc"}, "Pumps");
      Click({space, "Line", "Plc", "Tanks"});
    }
    // Where the object is afterwards, what is typed last and the folders once it is applied.
    QStringList shown{space, "Line", "Plc", "Tanks"};
    QString typed = "TanksR";
    std::string stored = "TanksR;";
    if (c.meanwhile == EMeanwhile::kNameApplied) {
      TypeName("TanksZ");
      ASSERT_NO_FATAL_FAILURE(Press(CTagView::kApplyButton));
      ASSERT_EQ(Names("Folders"), "TanksZ;");
      shown.back() = "TanksZ";
    } else if (c.meanwhile == EMeanwhile::kNewApplied) {
      ASSERT_NO_FATAL_FAILURE(Press(CTagView::kAddNewButton));
      TypeName("Pumps");
      ASSERT_NO_FATAL_FAILURE(Press(CTagView::kApplyButton));
      ASSERT_EQ(Names("Folders"), "Pumps;Tanks;");
      shown.back() = "Pumps";
      typed = "PumpsR";
      stored = "PumpsR;Tanks;";
    }
    TypeName(typed);
    if (c.meanwhile == EMeanwhile::kRenamedElsewhere) {
      ASSERT_NO_FATAL_FAILURE(RenameInOtherConfigurator(path, "\\\\" + space.toStdString() + "\\Line\\Plc\\Tanks",
                                                        "Folders", "TanksO"));
      shown.back() = "TanksO";
    } else if (c.meanwhile == EMeanwhile::kMovedElsewhere) {
      ASSERT_NO_FATAL_FAILURE(RunDirect(
          path, "UPDATE Folders SET RecursiveParentID = (SELECT ID FROM Folders WHERE Name = 'Pumps') "
                "WHERE Name = 'Tanks'"));
      shown = QStringList{space, "Line", "Plc", "Pumps", "Tanks"};
      stored = "Pumps;TanksR;";
    }

    boxes_.Answer(IDCANCEL);  // the right click would leave the form: it stays
    AnswerChangeQuestion(c.answer);
    const DialogRecorder dialogs;
    {
      CHeldReader reader(path);
      PasteIntoPlc();
    }
    ASSERT_EQ(boxes_.Boxes().size(), 3u) << "the right click's, the failure and the question";
    EXPECT_EQ(dialogs.Dialogs().size(), c.answer == IDYES ? 1u : 0u) << "Yes could not store it under the held lock";
    EXPECT_EQ(Tree()->currentIndex(), Find(shown));
    ASSERT_NE(NameControl(), nullptr);
    EXPECT_EQ(NameControl()->text(), typed);
    ASSERT_NE(Button(CTagView::kApplyButton), nullptr);
    EXPECT_TRUE(Button(CTagView::kApplyButton)->isEnabled());
    ASSERT_NO_FATAL_FAILURE(Press(CTagView::kApplyButton));
    EXPECT_EQ(Names("Folders"), stored);
    if (c.meanwhile == EMeanwhile::kMovedElsewhere) {
      EXPECT_EQ(Rows(path, "SELECT Name FROM Folders WHERE RecursiveParentID IS NOT NULL"), "TanksR;");
    }
    EXPECT_FALSE(Document()->IsModified());
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, KeptChangeOverAFailedCommitTest,
    ::testing::Values(SKeptChangeCase{"NameAppliedCancel", EMeanwhile::kNameApplied, IDCANCEL},
                      SKeptChangeCase{"NameAppliedYes", EMeanwhile::kNameApplied, IDYES},
                      SKeptChangeCase{"NewAppliedCancel", EMeanwhile::kNewApplied, IDCANCEL},
                      SKeptChangeCase{"NewAppliedYes", EMeanwhile::kNewApplied, IDYES},
                      SKeptChangeCase{"RenamedElsewhereCancel", EMeanwhile::kRenamedElsewhere, IDCANCEL},
                      SKeptChangeCase{"RenamedElsewhereYes", EMeanwhile::kRenamedElsewhere, IDYES},
                      SKeptChangeCase{"MovedElsewhereCancel", EMeanwhile::kMovedElsewhere, IDCANCEL},
                      SKeptChangeCase{"MovedElsewhereYes", EMeanwhile::kMovedElsewhere, IDYES}),
    [](const ::testing::TestParamInfo<SKeptChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::test
