/*
 * Tests the process's fixed table of timer slots, which are addressed by numbers from 1 to
 * kTimerSlotCount, with 0 as the answer when none is free. SetTimerSlot arms a slot with a due
 * time, WaitTimerSlot returns WAIT_OBJECT_0 once that time is reached and disarms the slot, and
 * SignalTimerSlot disarms it without ending a wait. Tests on the fixture get a slot of their own,
 * created in SetUp and closed in TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/scheduling/TimerSlots.h"
#include "tests/runtime/core/scheduling/SchedulerTestSupport.h"

namespace {

class TimerSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_slot = CreateTimerSlot(nullptr, FALSE, nullptr);
    ASSERT_NE(m_slot, 0u);
  }
  void TearDown() override { EXPECT_TRUE(CloseTimerSlot(m_slot)); }
  DWORD m_slot = 0;
};

TEST(TimerSlotsTableTest, ConcurrentCreatorsClaimDistinctSlotsUntilTheTableIsFull) {
  std::vector<DWORD> slots[4];
  std::vector<std::thread> creators;
  for (auto& mine : slots) {
    // Each thread claims slots until it gets 0, so the four together drain the table and compete
    // for its slots on the way.
    creators.emplace_back([&mine] {
      for (DWORD slot; (slot = CreateTimerSlot(nullptr, FALSE, nullptr)) != 0;) mine.push_back(slot);
    });
  }
  for (auto& creator : creators) creator.join();
  std::vector<DWORD> all;
  for (const auto& mine : slots) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  // In the sorted list a slot handed out twice would stand next to itself.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  ASSERT_FALSE(all.empty());
  EXPECT_GE(all.front(), 1u);
  EXPECT_LE(all.back(), kTimerSlotCount);
  EXPECT_EQ(CreateTimerSlot(nullptr, FALSE, nullptr), 0u);
  for (const DWORD slot : all) EXPECT_TRUE(CloseTimerSlot(slot));
  const DWORD again = CreateTimerSlot(nullptr, FALSE, nullptr);
  EXPECT_NE(again, 0u);
  EXPECT_TRUE(CloseTimerSlot(again));
}

TEST(TimerSlotsTableTest, BadSlotNumbersAreRefused) {
  for (const DWORD slot : {0u, kTimerSlotCount + 1, 0xFFFFFFFFu}) {
    EXPECT_FALSE(SetTimerSlot(slot, InMs(0)));
    EXPECT_FALSE(SignalTimerSlot(slot));
    EXPECT_EQ(WaitTimerSlot(slot, 10), WAIT_FAILED);
    EXPECT_FALSE(CloseTimerSlot(slot));
  }
  // A number within the range is refused too once its slot is closed.
  const DWORD closed = CreateTimerSlot(nullptr, FALSE, nullptr);
  ASSERT_TRUE(CloseTimerSlot(closed));
  EXPECT_FALSE(SetTimerSlot(closed, InMs(0)));
  EXPECT_EQ(WaitTimerSlot(closed, 10), WAIT_FAILED);
}

TEST_F(TimerSlotsTest, UnarmedWaitTimesOut) { EXPECT_EQ(WaitTimerSlot(m_slot, 30), WAIT_TIMEOUT); }

TEST_F(TimerSlotsTest, ArmedWaitEndsAtTheDueTimeAndDisarms) {
  const FILETIME due = InMs(40);
  ASSERT_TRUE(SetTimerSlot(m_slot, due));
  EXPECT_EQ(WaitTimerSlot(m_slot, quarnel::test::kBackstopMs), WAIT_OBJECT_0);
  EXPECT_GE(GetCurrentFileTimeValue(), FileTimeValue(due));
  EXPECT_EQ(WaitTimerSlot(m_slot, 20), WAIT_TIMEOUT);  // disarmed
}

// Waits rounded up to whole milliseconds would run a one-millisecond timeout out before any of these
// due times, and start a task due between two milliseconds at the later one.
TEST_F(TimerSlotsTest, ADueTimeBetweenWholeMillisecondsIsMetInsideTheTimeout) {
  // These are 1, 5000 and 9000 units of 100 ns, so 0.1 microseconds, 0.5 ms and 0.9 ms from now,
  // all short of the 1 ms timeout.
  for (const ULONGLONG units : {ULONGLONG{1}, kFileTimeUnitsPerMs / 2, kFileTimeUnitsPerMs * 9 / 10}) {
    const FILETIME due = FileTimeFromValue(GetCurrentFileTimeValue() + units);
    ASSERT_TRUE(SetTimerSlot(m_slot, due));
    EXPECT_EQ(WaitTimerSlot(m_slot, 1), WAIT_OBJECT_0) << units;
    EXPECT_GE(GetCurrentFileTimeValue(), FileTimeValue(due)) << units;
  }
}

// The due time lies an hour ahead, so no pause of a loaded machine reaches it; the runtime's clock is
// then moved past it.
TEST_F(TimerSlotsTest, TimeoutBeforeTheDueTimeLeavesTheSlotArmed) {
  CShiftedClock clock;
  CFileTimeSourceOverride override(&clock);
  ASSERT_TRUE(SetTimerSlot(m_slot, InMs(3600 * 1000)));
  EXPECT_EQ(WaitTimerSlot(m_slot, 10), WAIT_TIMEOUT);
  // The due time was an hour after an earlier reading, so the same hour added to the clock puts it
  // at or past that time. The second wait succeeds without a new SetTimerSlot, which shows that
  // the timeout left the slot armed.
  clock.ShiftMs(3600 * 1000);
  EXPECT_EQ(WaitTimerSlot(m_slot, quarnel::test::kBackstopMs), WAIT_OBJECT_0);
}

TEST_F(TimerSlotsTest, SignalDisarms) {
  // Already due, so the wait below would end at once if the signal had not cleared the due time.
  ASSERT_TRUE(SetTimerSlot(m_slot, InMs(0)));
  ASSERT_TRUE(SignalTimerSlot(m_slot));
  EXPECT_EQ(WaitTimerSlot(m_slot, 30), WAIT_TIMEOUT);
}

TEST_F(TimerSlotsTest, ANewEarlierDueTimeTakesEffectAtOnce) {
  ASSERT_TRUE(SetTimerSlot(m_slot, InMs(3600 * 1000)));
  CSignal done;
  DWORD result = 0;
  std::thread waiter([&] {
    result = WaitTimerSlot(m_slot, INFINITE);
    done.Set();
  });
  // Gives the waiter time to enter its endless wait for the due time an hour ahead, which the new
  // one must then cut short.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(SetTimerSlot(m_slot, InMs(0)));
  EXPECT_TRUE(done.WaitFor());
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

TEST_F(TimerSlotsTest, RepeatedSignalsDoNotStretchTheTimeout) {
  CSignal done;
  DWORD result = 0;
  std::thread waiter([&] {
    result = WaitTimerSlot(m_slot, 200);
    done.Set();
  });
  // Without a countdown across wake-ups the wait would restart on every signal and never end.
  const bool ended = Eventually([&] {
    SignalTimerSlot(m_slot);
    return done.IsSet();
  });
  waiter.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, WAIT_TIMEOUT);
}

}  // namespace
