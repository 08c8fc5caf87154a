// The main window while a long operation runs: the keys a user presses on it meanwhile (delete the
// object, a new database) do nothing, and the operation ends whole; a Multiply started from the
// main window and a search started from the Find And Replace window alike.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "configurator/document/SearchKinds.h"
#include "configurator/ui/dialogs/MultiplyDialog.h"
#include "configurator/ui/dialogs/ProgressHost.h"
#include "configurator/ui/dialogs/SearchReplaceDlg.h"
#include "configurator/ui/app/SplashWnd.h"
#include "platform/ui/core/CmdTarget.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/dialogs/DialogTestSupport.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

const SearchKindColumn kNameColumn[] = {{"Name", 1}};
const SearchKindEntry kSearchKinds[] = {{40502, 1, kNameColumn}, {203, 1, kNameColumn}};

// The progress shows at its first line (its clock leaps a second at every look) and lets the
// events run at every line, through the program's own pump; at the first of them the user's
// step runs too.
class UserDuringProgress : public IProgressHost {
 public:
  UserDuringProgress() : previous_(IProgressHost::Replace(this)) {}
  ~UserDuringProgress() override { IProgressHost::Replace(previous_); }
  DWORD GetTickCount() override { return now_ += 1000; }
  // The injected clock moves by itself: the progress never waits on the real one.
  void Sleep(DWORD) override {}
  void PumpMessages() override {
    ++pumps;
    if (step) QMetaObject::invokeMethod(qApp, std::exchange(step, nullptr), Qt::QueuedConnection);
    IProgressHost::System().PumpMessages();
  }
  std::function<void()> step;
  int pumps = 0;

 private:
  IProgressHost* previous_;
  DWORD now_ = 0;
};

class BusyFrameTest : public FrameUserTest {
 protected:
  // A port Line, its device Plc with the folder Tanks, and the data items Flows and Valve1 to 6 in
  // the folder.
  void Plant() const {
    CTagLevel* device = AddLevel(AddLevel(RootRow("AddressSpaceRoot"), 200, L"Line"), 201, L"Plc");
    CTagLevel* tanks = AddLevel(device, 40502, L"Tanks");
    ASSERT_NE(Add(tanks, 203, L"Flows"), nullptr);
    for (const wchar_t* name : {L"Valve1", L"Valve2", L"Valve3", L"Valve4", L"Valve5", L"Valve6"})
      ASSERT_NE(Add(tanks, 203, name), nullptr);
  }
  QString Space() const { return Tree()->model()->index(0, 0).data().toString(); }
  std::string Rows(const std::string& sql) const {
    return quarnel::test::Rows(platform::text::ToUtf8(Document()->GetPathName()), sql);
  }
  // What a user tries on the main window meanwhile: another object clicked, the current one deleted
  // from the tree and from the window, and a new database named in its dialog.
  void PressKeys() {
    frameEnabled_ = Frame().isEnabled();
    commandsDisabled_ = Frame().AreCommandsDisabled();
    // As a click on it makes it the active window (a disabled one stays as it is).
    Frame().activateWindow();
    (void)QTest::qWaitForWindowActive(&Frame(), 500);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, elsewhere_);
    chooser_.next = folder_.Path("other.mdb");
    QTest::keyClick(Tree(), Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(&Frame(), Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(&Frame(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(&Frame(), Qt::Key_Return);
    keysPressed_ = true;
  }
  // Nothing the keys asked for happened.
  void ExpectKeysDidNothing(const std::wstring& database, const char* current) {
    EXPECT_TRUE(keysPressed_);
    ASSERT_NE(Document()->GetCurrentItem(), nullptr);
    std::string name;
    Document()->GetItemName(Document()->GetCurrentItem(), name, FALSE);
    EXPECT_EQ(name, current);
    EXPECT_EQ(chooser_.asked, 0) << "no new database was asked for";
    EXPECT_EQ(Document()->GetPathName(), database);
    for (const MessageBoxRecorder::Box& box : boxes_.Boxes())
      EXPECT_EQ(box.text.find(L"Are you sure"), std::wstring::npos) << platform::text::ToUtf8(box.text);
  }

  QPoint elsewhere_;  // on the port in the tree
  bool keysPressed_ = false;
  bool frameEnabled_ = true;       // as the events ran
  bool commandsDisabled_ = false;  // as the events ran
};

TEST_F(BusyFrameTest, KeysOnTheMainWindowDuringAMultiplyDoNothingAndTheCopiesAreAllMade) {
  const std::wstring database = folder_.Database("line1.mdb");
  boxes_.Answer(IDOK);  // the copies made
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({database}, [&] {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    ASSERT_NO_FATAL_FAILURE(Plant());
    Settle();
    Click({Space(), "Line", "Plc", "Tanks", "Flows"});
    elsewhere_ = At({Space(), "Line"});
    UserDuringProgress user;
    user.step = [this] { PressKeys(); };
    WhenDialogRuns([](QDialog* shown) {
      auto* count = Control<QSpinBox>(shown, CMultiplyDialog::kNumberOfItems);
      count->selectAll();
      QTest::keyClicks(count, "20");
      QTest::mouseClick(Control<QPushButton>(shown, IDOK), Qt::LeftButton);
    });
    QTest::keyClick(Tree(), Qt::Key_M, Qt::ControlModifier);
    Settle();
    EXPECT_GT(user.pumps, 1) << "the progress let events run";
    // The progress is the main window's, which it disables, and the frame's commands are off.
    EXPECT_FALSE(frameEnabled_);
    EXPECT_TRUE(commandsDisabled_);
    ExpectKeysDidNothing(database, "Flows");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItems WHERE Name LIKE 'Flows%'"), "21;");
    ASSERT_FALSE(boxes_.Boxes().empty());
    EXPECT_EQ(boxes_.Boxes().front().text, L"20 items have been successfuly inserted.");
    EXPECT_TRUE(Frame().isEnabled());
  });
  EXPECT_EQ(code, 0);
}

TEST_F(BusyFrameTest, KeysOnTheMainWindowDuringASearchDoNothingAndEverythingIsFound) {
  const std::wstring database = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({database}, [&] {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    ASSERT_NO_FATAL_FAILURE(Plant());
    Document()->SetSearchKinds(kSearchKinds, 2);
    Settle();
    // The folder is the current object, which the keys would delete.
    Click({Space(), "Line", "Plc", "Tanks"});
    elsewhere_ = At({Space(), "Line"});
    Document()->OnCmdMsg(COPCDocument::kCommandFindReplace, CCmdTarget::Call::Execute, nullptr);
    QWidget* find = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QString::number(CSearchReplaceDlg::kTemplateId) && widget->isVisible()) find = widget;
    ASSERT_NE(find, nullptr);
    // The user works in the Find window, which is the active one.
    find->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(find));
    QTest::mouseClick(Control<QRadioButton>(find, CSearchReplaceDlg::kAllItems), Qt::LeftButton);
    Control<QComboBox>(find, CSearchReplaceDlg::kFindText)->setEditText("s");
    UserDuringProgress user;
    user.step = [this] { PressKeys(); };
    QTest::mouseClick(Control<QPushButton>(find, CSearchReplaceDlg::kFind), Qt::LeftButton);
    Settle();
    EXPECT_GT(user.pumps, 1) << "the progress let events run";
    // The progress is the Find window's; the main window stays usable, its commands off.
    EXPECT_TRUE(frameEnabled_);
    EXPECT_TRUE(commandsDisabled_);
    EXPECT_FALSE(Frame().AreCommandsDisabled());
    ExpectKeysDidNothing(database, "Tanks");
    // Tanks and Flows both hold an "s".
    EXPECT_EQ(Control<QLabel>(find, CSearchReplaceDlg::kFoundCount)->text().toStdString(), "2 item(s) found.");
    EXPECT_EQ(Rows("SELECT Name FROM Folders"), "Tanks;");
    EXPECT_TRUE(find->isEnabled());
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
