// A paste whose commit fails, as a user meets it: another program reads the database past the
// wait; a box says why, and the tree shows only what the database holds, still at the level the
// user was on.

#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/SettingsOpt.h"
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

// A change typed on a form and not applied when a paste's commit fails: the question comes before
// the views are read again, and Cancel, or a Yes whose save fails on the same held lock, keeps it
// on the form, still pending, until the user leaves the form.
class FailedCommitOverAFormsChangeTest : public FailedCommitTest, public ::testing::WithParamInterface<int> {};

TEST_P(FailedCommitOverAFormsChangeTest, TheChangeStaysOnTheFormAndPending) {
  const std::wstring asked = ChangeQuestion(L"Folder");
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    ClickInContextMenu({"Copy"}, [&] { RightClick(Tree()->viewport(), At({space, "Line", "Plc", "Tanks", "Level"})); });
    Click({space, "Line", "Plc", "Tanks"});
    TypeName("Tanksx");

    boxes_.Answer(IDCANCEL);  // the right click would leave the form: it stays
    boxes_.Answer(GetParam());  // the failed commit's question
    boxes_.Answer(IDOK);  // the failure
    const DialogRecorder dialogs;
    {
      CHeldReader reader(platform::text::ToUtf8(Document()->GetPathName()));
      ClickInContextMenu({"Paste"}, [&] { RightClick(Tree()->viewport(), At({space, "Line", "Plc"})); });
    }
    ASSERT_EQ(boxes_.Boxes().size(), 3u);
    EXPECT_EQ(boxes_.Boxes()[1].text, asked);
    EXPECT_EQ(Names("DataItems"), "Level;");
    EXPECT_FALSE(Find({space, "Line", "Plc", "Level"}).isValid());
    // Yes tried to store the change and could not: said in the errors dialog.
    EXPECT_EQ(dialogs.Dialogs().size(), GetParam() == IDYES ? 1u : 0u);
    ASSERT_NE(NameControl(), nullptr);
    EXPECT_EQ(NameControl()->text(), "Tanksx");
    EXPECT_TRUE(Document()->IsModified());
    EXPECT_EQ(Tree()->currentIndex(), Find({space, "Line", "Plc", "Tanks"}));
    EXPECT_EQ(Names("Folders"), "Tanks;");
    EXPECT_EQ(ClickAnswering({space, "Line"}, IDYES), asked) << "the change was dropped unasked";
    EXPECT_EQ(Names("Folders"), "Tanksx;");
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedCommitOverAFormsChangeTest, ::testing::Values(IDCANCEL, IDYES), AnswerName);

}  // namespace
}  // namespace quarnel::test
