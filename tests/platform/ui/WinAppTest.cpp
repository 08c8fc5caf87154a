// The application's run: start, event loop, pre-translation of input, ending.

#include <QAction>
#include <QTest>
#include <QTimer>

#include "tests/platform/ui/FrameworkFixture.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

using WinAppTest = FrameworkTest;

// Runs step once the event loop of the run has started.
void WhenRunning(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

TEST_F(WinAppTest, AFailedStartEndsWithCodeOneAfterExitInstance) {
  app_.init = [] { return FALSE; };
  bool looped = false;
  // The step goes with the test: no later loop may run it once looped is gone.
  QObject scope;
  QTimer::singleShot(0, &scope, [&] { looped = true; });
  EXPECT_EQ(app_.Run({}), 1);
  EXPECT_FALSE(looped);
  EXPECT_EQ(log_, (Log{"exit"}));
}

TEST_F(WinAppTest, ExitClosesTheDocumentAndTheMainWindowAndEndsTheRunWithCodeZero) {
  app_.init = [this] {
    app_.LoadStdProfileSettings(4);
    return app_.ProcessShellCommand(CCommandLineInfo{});
  };
  WhenRunning([this] {
    app_.AddToRecentFileList(L"/plants/line1.mdb");
    app_.Frame()->GetAction(ID_APP_EXIT)->trigger();
  });
  EXPECT_EQ(app_.Run({}), 0);
  EXPECT_EQ(log_, (Log{"doc new", "doc closed", "doc deleted", "exit"}));
  EXPECT_EQ(app_.GetMainWnd(), nullptr);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, "Software\\Maker\\Test Editor\\Recent File List", "File1"),
            "/plants/line1.mdb");
}

TEST_F(WinAppTest, ADocumentThatKeepsItsChangesKeepsTheWindowOpen) {
  app_.init = [this] { return app_.OpenDocumentFile(nullptr) != nullptr; };
  WhenRunning([this] {
    app_.Document()->keep = true;
    app_.Frame()->close();
    EXPECT_NE(app_.GetMainWnd(), nullptr);
    app_.Document()->keep = false;
    app_.Frame()->close();
  });
  EXPECT_EQ(app_.Run({}), 0);
  EXPECT_EQ(log_, (Log{"doc new", "doc closed", "doc deleted", "exit"}));
}

TEST_F(WinAppTest, KeyAndButtonPressesPassThePreTranslationHookFirst) {
  std::vector<UINT> messages;
  bool swallow = true;
  app_.consume = [&](const MSG& msg) {
    messages.push_back(msg.message);
    return swallow;
  };
  app_.init = [this] {
    app_.OpenDocumentFile(nullptr);
    app_.Frame()->show();
    return TRUE;
  };
  WhenRunning([&] {
    QLineEdit* edit = app_.View()->Edit();
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(edit, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(edit->text(), "");
    // Alt itself, then B with Alt held.
    EXPECT_EQ(messages, (std::vector<UINT>{WM_KEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYDOWN}));
    // A key the program sends a control itself is no input to pre-translate.
    QKeyEvent sent(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d");
    QApplication::sendEvent(edit, &sent);
    EXPECT_EQ(edit->text(), "d");
    EXPECT_EQ(messages.size(), 3u);
    edit->clear();
    swallow = false;
    QTest::keyClick(edit, Qt::Key_C);
    EXPECT_EQ(edit->text(), "c");
    messages.clear();
    QTest::mouseClick(edit, Qt::RightButton);
    app_.Frame()->close();
  });
  EXPECT_EQ(app_.Run({}), 0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), WM_RBUTTONDOWN);
}

}  // namespace
}  // namespace quarnel::test
