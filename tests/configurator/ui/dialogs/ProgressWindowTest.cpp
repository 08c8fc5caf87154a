// The progress window driven by a clock of the test's own: when it shows, how long it stays, how
// often it lets events run, and how Cancel ends the operation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "configurator/ui/dialogs/ProgressAnimation.h"
#include "configurator/ui/dialogs/ProgressWindow.h"
#include "configurator/ui/dialogs/ProgressHost.h"
#include "platform/ui/Dialog.h"

namespace quarnel::test {
namespace {

// Time passes only when the dialog sleeps or the test moves it.
class CTestClock : public IProgressHost {
 public:
  // A start near the top of the DWORD range lets a test cross the wrap.
  explicit CTestClock(DWORD start = 0) : now(start) {}
  DWORD GetTickCount() override { return now; }
  // Returns at once but moves the time on, so a loop that waits for a later tick ends without real
  // waiting.
  void Sleep(DWORD milliseconds) override { now += milliseconds; }
  void PumpMessages() override {
    // The time is noted before the events run, so the list holds the moment each pump began.
    pumps.push_back(now);
    QCoreApplication::processEvents();
  }
  DWORD now;
  std::vector<DWORD> pumps;
};

// The tests share a delay of 500 ms and a minimum display of 1000 ms, and their expected times
// follow from these two. A total of 0 means no bar, and an animation id of 0 no animation.
CProgressDlgParams Params(DWORD total, UINT animationId = 0) {
  CProgressDlgParams params;
  params.animationId = animationId;
  params.total = total;
  params.templateId = 24604;
  params.showDelayMs = 500;
  params.minimumDisplayMs = 1000;
  return params;
}

TEST(ProgressWindowTest, AnOperationShorterThanTheDelayShowsNoWindowOnlyTheWaitCursor) {
  CTestClock clock;
  CProgressWindow progress(nullptr, &clock);
  progress.Start(Params(10));
  // The three updates stay below the 500 ms delay, so the window is never made and the wait cursor
  // lasts until Close.
  for (DWORD at : {100u, 200u, 300u}) {
    clock.now = at;
    EXPECT_FALSE(progress.Update("Updating", at / 100));
    EXPECT_EQ(progress.GetWindow(), nullptr);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  progress.Close();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The minimum time applies to a window that was shown; here Close returns without sleeping.
  EXPECT_EQ(clock.now, 300u) << "nothing waited for";
  EXPECT_TRUE(clock.pumps.empty());
}

TEST(ProgressWindowTest, ShownAtTheFirstUpdateAfterTheDelayItStaysTheMinimumTime) {
  QWidget owner;
  owner.show();
  CTestClock clock;
  CProgressWindow progress(&owner, &clock);
  progress.Start(Params(10));
  clock.now = 600;
  progress.Update("Updating 'Tank'", 1);
  ASSERT_NE(progress.GetWindow(), nullptr);
  EXPECT_TRUE(progress.GetWindow()->isVisible());
  EXPECT_FALSE(owner.isEnabled()) << "the owner is disabled while the dialog is up";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor ends when the dialog shows";
  EXPECT_EQ(progress.GetWindow()->findChild<QLabel*>("1155")->text(), "Updating 'Tank'");
  clock.now = 700;
  // Drops what Update may have pumped, leaving the pumps of Close alone.
  clock.pumps.clear();
  progress.Close();
  // Shown at 600 with a minimum of 1000 ms, the window may go at 1600. Close starts at 700 and
  // repeats a pump and a 100 ms sleep: nine pumps from 700 to 1500, the last sleep ending at 1600.
  EXPECT_EQ(clock.now, 1600u);
  EXPECT_EQ(clock.pumps, (std::vector<DWORD>{700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}));
  EXPECT_EQ(progress.GetWindow(), nullptr);
  EXPECT_TRUE(owner.isEnabled());
  // Closing again (as the destructor does) waits for nothing.
  progress.Close();
  EXPECT_EQ(clock.now, 1600u);
}

TEST(ProgressWindowTest, TheRecordsParentWindowOwnsItBeforeTheOneGivenAtConstruction) {
  // One object is both the widget and the document window, so it can go into the record and be
  // compared with parentWidget() below.
  struct FindWindow : QWidget, IDocumentWindow {};
  FindWindow parent;
  parent.show();
  QWidget other;
  other.show();
  CTestClock clock;
  CProgressWindow progress(&other, &clock);
  CProgressDlgParams params = Params(1);
  params.parent = &parent;
  progress.Start(params);
  clock.now = 600;
  progress.Update("Searching", 1);
  ASSERT_NE(progress.GetWindow(), nullptr);
  EXPECT_EQ(progress.GetWindow()->parentWidget(), &parent);
  // The window that owns the dialog is the one disabled; the one given to the constructor stays
  // usable.
  EXPECT_FALSE(parent.isEnabled());
  EXPECT_TRUE(other.isEnabled());
  progress.Close();
  EXPECT_TRUE(parent.isEnabled());
}

TEST(ProgressWindowTest, EventsRunAtMostEvery100MillisecondsHoweverOftenItUpdates) {
  CTestClock clock;
  CProgressWindow progress(nullptr, &clock);
  progress.Start(Params(0));
  // A hundred updates, 10 ms apart, from 500 to 1490.
  for (clock.now = 500; clock.now < 1500; clock.now += 10) progress.Update("x", 1);
  // The gap must exceed 100 ms, so on this grid it is at least 110. Starting at 510, the pumps
  // fall at 510, 620 and so on to 1390, which makes nine; starting at 500 there is room for a
  // tenth at 1490.
  ASSERT_GE(clock.pumps.size(), 9u);
  for (size_t i = 1; i < clock.pumps.size(); ++i) EXPECT_GT(clock.pumps[i] - clock.pumps[i - 1], 100u);
  EXPECT_TRUE(progress.GetWindow()->findChild<QProgressBar*>("1156")->isHidden()) << "a total of 0 hides the bar";
}

TEST(ProgressWindowTest, TheBarFollowsThePositionNeverBelowZeroNorBeyondTheTotal) {
  CTestClock clock(1000);
  CProgressWindow progress(nullptr, &clock);
  progress.Start(Params(4));
  clock.now = 2000;
  progress.Update("", 0xFFFFFFFFu);  // one step back from 0
  // The position is unsigned, so the step back arrives as the largest DWORD. It must end at 0 and
  // not be cut to the total of 4.
  EXPECT_EQ(progress.GetPosition(), 0u);
  auto* bar = progress.GetWindow()->findChild<QProgressBar*>("1156");
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->maximum(), 4);
  progress.Update("", 2);
  EXPECT_EQ(bar->value(), 2);
  progress.Update("", 9);
  // 9 is beyond the total of 4, so the bar stops at its maximum.
  EXPECT_EQ(bar->value(), 4);
}

TEST(ProgressWindowTest, TheDelayCountsOnTheWrappingTick) {
  // 256 ticks before the wrap. The elapsed time has to come from an unsigned difference, which
  // stays right across it.
  CTestClock clock(0xFFFFFF00u);
  CProgressWindow progress(nullptr, &clock);
  progress.Start(Params(0));
  // The tick now reads 240, far less than at the start, yet only 496 ms have passed.
  clock.now = 0xFFFFFF00u + 496;  // past the wrap, still inside the delay
  progress.Update("", 1);
  EXPECT_EQ(progress.GetWindow(), nullptr);
  // The tick reads 344, 600 ms after the start and past the delay.
  clock.now = 0xFFFFFF00u + 600;
  progress.Update("", 2);
  EXPECT_NE(progress.GetWindow(), nullptr);
}

TEST(ProgressWindowTest, CancelOrEscapeIsReportedAtTheNextUpdateAndTheOwnerComesBack) {
  for (bool escape : {false, true}) {
    QWidget owner;
    owner.show();
    CTestClock clock;
    {
      CProgressWindow progress(&owner, &clock);
      progress.Start(Params(10));
      clock.now = 600;
      EXPECT_FALSE(progress.Update("", 1));
      if (escape)
        QTest::keyClick(progress.GetWindow(), Qt::Key_Escape);
      else
        QTest::mouseClick(progress.GetWindow()->findChild<QPushButton*>("2"), Qt::LeftButton);
      // 200 ms after the last update, more than the 100 ms between two pumps.
      clock.now = 800;
      EXPECT_TRUE(progress.Update("", 2)) << (escape ? "Esc" : "Cancel");
    }
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

// Each animation plays from its first frame once the dialog shows, moves on only when its own
// timer fires (stepped here), comes round again after its last frame, pauses while Cancel has hidden
// the dialog, and goes with the dialog. The five draw five different pictures.
TEST(ProgressWindowTest, EachKindsAnimationLoopsWhileShownAndStopsWithTheDialog) {
  // The animation's timer runs on real time: on a loaded machine it would step a frame while the
  // dialog lets events run, so here nothing runs them and only the test steps it.
  struct CNoEventsClock : CTestClock {
    void PumpMessages() override { pumps.push_back(now); }
  };
  // Kept across the loop so that the kinds can be compared with one another at the end.
  std::vector<QImage> firstFrames;
  for (UINT id : {CProgressAnimation::kCopy, CProgressAnimation::kDelete, CProgressAnimation::kMove,
                  CProgressAnimation::kPrepare, CProgressAnimation::kUpdate}) {
    SCOPED_TRACE(id);
    CNoEventsClock clock;
    CProgressWindow progress(nullptr, &clock);
    progress.Start(Params(10, id));
    clock.now = 600;
    progress.Update("", 1);
    // QPointer turns null when the widget is deleted, which the last check of the loop reads; a
    // plain pointer would dangle there.
    QPointer<CProgressAnimation> animation = progress.GetWindow()->findChild<CProgressAnimation*>("1157");
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->isVisible());
    EXPECT_EQ(animation->GetAnimation(), id);
    QTimer* timer = animation->findChild<QTimer*>();
    ASSERT_TRUE(timer != nullptr && timer->isActive()) << "plays from the first show";
    EXPECT_EQ(animation->GetFrame(), 0);
    // grab() renders the widget, so the comparisons are of the pixels drawn and not of the frame
    // number.
    const QImage first = animation->grab().toImage();
    firstFrames.push_back(first);
    QImage previous = first;
    for (int frame = 1; frame < CProgressAnimation::kFrameCount; ++frame) {
      // Emits the timer's signal by name, which steps one frame without waiting for the interval.
      QMetaObject::invokeMethod(timer, "timeout");
      ASSERT_EQ(animation->GetFrame(), frame);
      const QImage shown = animation->grab().toImage();
      // Each frame is compared with the one before it alone; the test does not ask that all frames
      // differ.
      EXPECT_NE(shown, previous) << "frame " << frame << " looks like the one before";
      previous = shown;
    }
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(animation->GetFrame(), 0) << "the loop starts again";
    EXPECT_EQ(animation->grab().toImage(), first);

    QTest::keyClick(progress.GetWindow(), Qt::Key_Escape);
    // The dialog is hidden but not yet destroyed, so the timer may still be read here.
    EXPECT_FALSE(timer->isActive()) << "a hidden dialog does not animate";
    // Past 1600, when the minimum display time ends, so Close has nothing left to wait for.
    clock.now = 2000;
    progress.Close();
    EXPECT_EQ(animation, nullptr) << "closed with the dialog";
  }
  // Compares each pair once, ten for five kinds. The numbers in a failure message are positions in
  // the list, not animation ids.
  for (size_t i = 1; i < firstFrames.size(); ++i)
    for (size_t j = 0; j < i; ++j) EXPECT_NE(firstFrames[i], firstFrames[j]) << i << " draws as " << j;
}

TEST(ProgressWindowTest, WithoutAKnownAnimationTheControlStaysHidden) {
  for (UINT id : {0u, 24629u, 24635u}) {
    CTestClock clock;
    CProgressWindow progress(nullptr, &clock);
    progress.Start(Params(0, id));
    clock.now = 600;
    progress.Update("Searching", 1);
    auto* animation = progress.GetWindow()->findChild<CProgressAnimation*>("1157");
    ASSERT_NE(animation, nullptr);
    // isHidden() tells that the control itself was hidden; the visible label below shows that the
    // dialog around it is up.
    EXPECT_TRUE(animation->isHidden()) << id;
    EXPECT_FALSE(animation->IsPlaying()) << id;
    EXPECT_TRUE(progress.GetWindow()->findChild<QLabel*>("1155")->isVisible());
  }
}

}  // namespace
}  // namespace quarnel::test
