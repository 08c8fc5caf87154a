// The splash window on an injected clock: when it closes, what closes it, what keeps it.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/app/resource.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"

namespace quarnel::test {
namespace {

// Drives the splash window by a clock that stands still until a test moves it: Now returns g_now
// and is installed as the window's tick source. One fixture shows the splash itself and calls its
// timer handler directly; the other starts the whole program and looks at the splash that appears.
// There is one splash at a time, reached through Instance(), which is null once it has closed. The
// clock must be set before the splash is shown, and both fixtures put the previous tick source
// back.
DWORD g_now = 0;
DWORD Now() { return g_now; }

// Counts the presses a widget receives.
class PressCounter : public QObject {
 public:
  int presses = 0;

 protected:
  // Returning false lets the event go on to the widget, so counting does not change what the press
  // does.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) ++presses;
    return false;
  }
};

class SplashWndTest : public ::testing::Test {
 protected:
  // The enable switch is static and the last test of this fixture turns it off, so it is turned on
  // again before each test.
  void SetUp() override {
    previous_ = CSplashWnd::SetTickSource(Now);
    CSplashWnd::EnableSplashScreen(TRUE);
  }
  void TearDown() override {
    // Deletes a splash the test left open; when there is none, Instance() is null and the delete
    // does nothing.
    delete CSplashWnd::Instance();
    CSplashWnd::SetTickSource(previous_);
    // No event loop runs between tests, so a splash that closed itself and waits for deferred
    // deletion has to be flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A splash asked for at start.
  static CSplashWnd* Show(DWORD start) {
    // The clock comes first, since the splash takes its start time when it is shown.
    g_now = start;
    CSplashWnd::ShowSplashScreen(nullptr, TRUE, IDB_SPLASH);
    return CSplashWnd::Instance();
  }

  CSplashWnd::TickSource previous_ = nullptr;
};

TEST_F(SplashWndTest, ItClosesAtTheFirstTickAfterMoreThanTheMinimumTime) {
  struct Case {
    DWORD start;
    DWORD elapsed;
    bool closes;
  };
  // The limit is more than 3000: exactly 3000 keeps the splash, 3001 closes it. From 0xFFFFF000,
  // adding 0x1400 wraps the clock to 0x400, but the unsigned difference is still 5120. Adding 2000
  // does not reach the wrap, which is 4096 away.
  const Case cases[] = {
      {1000, 500, false},
      {1000, 3000, false},
      {1000, 3001, true},
      {0xFFFFF000, 0x1400, true},  // the tick wrapped meanwhile
      {0xFFFFF000, 2000, false},
  };
  for (const Case& c : cases) {
    CSplashWnd* splash = Show(c.start);
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    g_now = c.start + c.elapsed;
    splash->OnTimer(CSplashWnd::kTimerId);
    EXPECT_EQ(CSplashWnd::Instance() == nullptr, c.closes) << c.start << " + " << c.elapsed;
    // The pointer can still be used after closing because the window is deleted later, by the
    // flush at the end of the loop.
    EXPECT_EQ(splash->isVisible(), !c.closes);
    delete CSplashWnd::Instance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(SplashWndTest, ItsOwnTimerClosesIt) {
  Show(1000);
  // 3001 after the start, so the first real timer tick finds the time over; the 10000 milliseconds
  // only bound the wait.
  g_now = 4001;
  EXPECT_TRUE(QTest::qWaitFor([] { return CSplashWnd::Instance() == nullptr; }, 10000));
}

TEST_F(SplashWndTest, ItStaysWhileDisabledOrOwningAWindowAndGoesAtTheNextTickAfter) {
  CSplashWnd* splash = Show(1000);
  // 4000 after the start the minimum time is over, so only the disabled state or the owned window
  // can keep the splash.
  g_now = 5000;
  splash->setEnabled(false);
  splash->OnTimer(CSplashWnd::kTimerId);
  EXPECT_EQ(CSplashWnd::Instance(), splash);
  splash->setEnabled(true);

  // The dialog flag makes it a window of its own although the splash is its parent.
  auto* owned = new QWidget(splash, Qt::Dialog);
  owned->show();
  splash->OnTimer(CSplashWnd::kTimerId);
  EXPECT_EQ(CSplashWnd::Instance(), splash);
  delete owned;
  splash->OnTimer(CSplashWnd::kTimerId);
  EXPECT_EQ(CSplashWnd::Instance(), nullptr);
}

TEST_F(SplashWndTest, AtMostOneAndNoneWhenDisabledOrWithoutItsPicture) {
  CSplashWnd* first = Show(1000);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Show(2000), first);
  first->OnTimer(CSplashWnd::kTimerId);
  EXPECT_EQ(CSplashWnd::Instance(), first) << "the start time stays the first one's";
  // The first splash has to go, or the next checks would find it instead of none.
  delete first;

  CSplashWnd::ShowSplashScreen(nullptr, TRUE, 4711);
  EXPECT_EQ(CSplashWnd::Instance(), nullptr);
  CSplashWnd::EnableSplashScreen(FALSE);
  EXPECT_EQ(Show(1000), nullptr);
}

class SplashAtStartUpTest : public ConfiguratorTest {
 protected:
  // Installed before the program runs, because the splash is made during its start.
  void SetUp() override { previous_ = CSplashWnd::SetTickSource(Now); }
  void TearDown() override { CSplashWnd::SetTickSource(previous_); }

  CSplashWnd::TickSource previous_ = nullptr;
};

// Starts the program anew for each kind of press, then sends the same press twice: the first
// closes the splash and is swallowed, the second arrives.
TEST_F(SplashAtStartUpTest, AKeyOrClickSoonAfterStartClosesItAndReachesNothingElse) {
  struct Case {
    std::string name;
    std::function<void(QWidget*)> press;
  };
  const Case cases[] = {
      {"key", [](QWidget* target) { QTest::keyClick(target, Qt::Key_A); }},
      {"system key",
       [](QWidget* target) {
         // Alt+F4 as one press from the window system: QTest::keyPress would press Alt on its own first.
         QTest::simulateEvent(target, true, Qt::Key_F4, Qt::AltModifier, QString(), false);
       }},
      {"left click", [](QWidget* target) { QTest::mouseClick(target, Qt::LeftButton); }},
      {"right click", [](QWidget* target) { QTest::mouseClick(target, Qt::RightButton); }},
      {"middle click", [](QWidget* target) { QTest::mouseClick(target, Qt::MiddleButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_now = 1000;
    RunWith({}, [&] {
      ASSERT_NE(CSplashWnd::Instance(), nullptr);
      // Only 100 after the start, far below the minimum time, so it is the press that closes the
      // splash and not the timer.
      g_now = 1100;
      QWidget* target = app_.GetMainWnd()->centralWidget();
      PressCounter counter;
      target->installEventFilter(&counter);
      c.press(target);
      EXPECT_EQ(CSplashWnd::Instance(), nullptr);
      EXPECT_EQ(counter.presses, 0);
      // The same press again shows that the counter works, so the zero above means the press was
      // held back.
      c.press(target);
      EXPECT_GT(counter.presses, 0) << "once the splash is gone, presses go on";
      target->removeEventFilter(&counter);
    });
  }
}

TEST_F(SplashAtStartUpTest, TheProgramStartedForEmbeddingOrAutomationShowsNone) {
  for (const wchar_t* argument : {L"-Embedding", L"/Automation"}) {
    RunWith({argument}, [] { EXPECT_EQ(CSplashWnd::Instance(), nullptr); });
  }
  // The counterpart: with no argument the splash is there, so its absence above is due to the
  // arguments.
  RunWith({}, [] { EXPECT_NE(CSplashWnd::Instance(), nullptr); });
}

}  // namespace
}  // namespace quarnel::test
