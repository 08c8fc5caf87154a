#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/sync.h"
#include "runtime/core/scheduling/ClockWatchTimer.h"
#include "tests/runtime/core/scheduling/SchedulerTestSupport.h"

namespace {

class ClockWatchTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_timer.Create()); }
  void TearDown() override { EXPECT_TRUE(m_timer.Close()); }

  CShiftedClock m_clock;
  CFileTimeSourceOverride m_override{&m_clock};
  CClockWatchTimer m_timer;
};

TEST_F(ClockWatchTimerTest, ArmedDueTimeEndsTheWait) {
  ASSERT_TRUE(m_timer.Arm(FileTimeFromValue(GetCurrentFileTimeValue() + 30 * kFileTimeUnitsPerMs)));
  EXPECT_EQ(m_timer.Wait(INFINITE), WAIT_OBJECT_0);
}

TEST_F(ClockWatchTimerTest, JumpsDuringAWaitAreReportedAndSmallStepsAreNot) {
  struct Case {
    LONGLONG shiftMs;
    DWORD expected;
  };
  // The first reading starts the wait; the shift shows at the end of its first slice. On a loaded
  // machine that reading may be taken again and catch the shift already: the reading of the wait
  // before then shows it.
  ASSERT_EQ(m_timer.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (const Case& c : {Case{-3600 * 1000, kClockJumped}, Case{-200, kClockJumped}, Case{3600 * 1000, kClockJumped},
                        Case{300, kClockJumped}, Case{40, WAIT_TIMEOUT}, Case{0, WAIT_TIMEOUT}}) {
    m_clock.ShiftMsAfterReads(c.shiftMs, 1);
    EXPECT_EQ(m_timer.Wait(250), c.expected) << c.shiftMs;
  }
}

TEST_F(ClockWatchTimerTest, JumpBetweenTwoWaitsIsReportedAtTheStartOfTheNext) {
  EXPECT_EQ(m_timer.Wait(10), WAIT_TIMEOUT);
  m_clock.ShiftMs(10 * 1000);
  EXPECT_EQ(m_timer.Wait(10), kClockJumped);
  EXPECT_EQ(m_timer.Wait(10), WAIT_TIMEOUT);  // re-based on the new reading
}

TEST_F(ClockWatchTimerTest, TimeSpentBetweenWaitsIsNoJump) {
  EXPECT_EQ(m_timer.Wait(10), WAIT_TIMEOUT);
  Sleep(300);  // the file-time clock and the steady clock advance together
  EXPECT_EQ(m_timer.Wait(10), WAIT_TIMEOUT);
}

TEST_F(ClockWatchTimerTest, APauseBeyondTheDispatchLimitBetweenWaitsIsAJump) {
  m_timer.SetDispatchLimit(200);
  EXPECT_EQ(m_timer.Wait(10), WAIT_TIMEOUT);
  Sleep(300);  // as if the timer thread had been blocked handing a task to a worker
  EXPECT_EQ(m_timer.Wait(10), kClockJumped);
  m_timer.SetDispatchLimit(quarnel::test::kBackstopMs);  // no pause of a loaded machine counts now
  EXPECT_EQ(m_timer.Wait(10), WAIT_TIMEOUT);
}

TEST_F(ClockWatchTimerTest, AnInfiniteWaitEndsOnABackwardJump) {
  EXPECT_EQ(m_timer.Wait(10), WAIT_TIMEOUT);  // so that a jump before the next wait shows too
  DWORD result = 0;
  std::thread waiter([&] { result = m_timer.Wait(INFINITE); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  m_clock.ShiftMs(-3600 * 1000);
  waiter.join();
  EXPECT_EQ(result, kClockJumped);
}

}  // namespace
