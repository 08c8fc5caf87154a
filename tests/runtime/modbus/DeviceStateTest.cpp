// Failure counting and suspension of one device, on an injected monotonic clock.

#include <gtest/gtest.h>

#include <thread>

#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/modbus/BinarySemaphore.h"
#include "tests/runtime/modbus/EngineTestSupport.h"

namespace quarnel::test {
namespace {

std::atomic<ULONGLONG> g_now{1000000};
ULONGLONG TestClock() { return g_now.load(); }

CComPtr<IQuarnelDeviceState> AttachedState(LONG timeoutsToSuspend, DWORD period,
                                           CQuarnelDeviceState::MonotonicClock clock = &TestClock) {
  TestNodes nodes("unused");
  nodes.device->timeoutsToSuspend = timeoutsToSuspend;
  nodes.device->suspendPeriod = period;
  auto state = MakeObject<CQuarnelDeviceState>();
  state->SetClock(clock);
  EXPECT_EQ(state->Attach(nodes.device), S_OK);
  return CComPtr<IQuarnelDeviceState>(state.p);
}

TEST(DeviceState, FailuresInARowSuspend) {
  struct Case {
    LONG timeoutsToSuspend;
    DWORD period;
    const char* results;  // F failed, S succeeded
    const char* mayPoll;  // MayPoll after each result
  };
  const Case cases[] = {
      {3, 10000, "FFF", "110"},           {3, 10000, "FFSFF", "11111"}, {3, 10000, "FFSFFF", "111110"},
      {3, 0, "FFFFFFFFFF", "1111111111"}, {0, 10000, "F", "0"},         {1, 10000, "F", "0"},
      {2, 10000, "SFSFSF", "111111"},
  };
  for (const Case& c : cases) {
    CComPtr<IQuarnelDeviceState> state = AttachedState(c.timeoutsToSuspend, c.period);
    for (std::size_t i = 0; c.results[i] != 0; ++i) {
      state->ReportResult(c.results[i] == 'F' ? 1 : 0);
      EXPECT_EQ(state->MayPoll(), c.mayPoll[i] - '0') << c.results << " after " << i + 1;
    }
  }
}

TEST(DeviceState, SuspensionEndsAtThePeriodAndStartsAFreshCount) {
  CComPtr<IQuarnelDeviceState> state = AttachedState(3, 10000);
  for (int i = 0; i < 3; ++i) state->ReportResult(1);
  g_now += 9999;
  EXPECT_EQ(state->MayPoll(), 0);
  g_now += 1;
  EXPECT_EQ(state->MayPoll(), 1);
  state->ReportResult(1);
  state->ReportResult(1);
  EXPECT_EQ(state->MayPoll(), 1) << "the count began again at 0";
  state->ReportResult(1);
  EXPECT_EQ(state->MayPoll(), 0);
}

// A wall clock that jumped a day ahead.
class CJumpedClock : public IFileTimeSource {
 public:
  HRESULT Now(FILETIME* now) override {
    *now = FileTimeFromValue(GetCurrentFileTimeValueOf() + 864000000000ULL);
    return S_OK;
  }
  static ULONGLONG GetCurrentFileTimeValueOf() { return 133000000000000000ULL; }
};

TEST(DeviceState, WallClockJumpNeitherEndsNorStretchesASuspension) {
  CComPtr<IQuarnelDeviceState> state = AttachedState(1, 60000, &GetTickCount64);
  state->ReportResult(1);
  CJumpedClock jumped;
  CFileTimeSourceOverride override(&jumped);
  EXPECT_EQ(state->MayPoll(), 0);
}

TEST(DeviceState, AttachPassesTheDevicesFailureOn) {
  auto state = MakeObject<CQuarnelDeviceState>();
  EXPECT_EQ(state->Attach(nullptr), E_POINTER);
}

// The device and port locks are semaphores of count 1 without owner: a release at the maximum banks no
// second count, and under contention every holder is alone and every waiter is woken.
TEST(DeviceState, TheLockIsASemaphoreOfOne) {
  CBinarySemaphore lock;
  EXPECT_FALSE(lock.Release()) << "a release at the maximum";
  lock.Wait();
  EXPECT_TRUE(lock.Release());
  EXPECT_FALSE(lock.Release());
  lock.Wait();
  EXPECT_TRUE(lock.Release()) << "the extra release must not have left a count behind";
  // The lock counts the turns it hands out in a word that wraps around.
  for (int i = 0; i < 70000; ++i) {
    lock.Wait();
    ASSERT_TRUE(lock.Release()) << i;
  }
  EXPECT_FALSE(lock.Release()) << "a release at the maximum after the count wrapped";

  int held = 0;  // not atomic: the lock alone keeps the threads apart
  std::thread threads[4];
  for (std::thread& thread : threads) {
    thread = std::thread([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.Wait();
        ++held;
        lock.Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(held, 8000);
}

}  // namespace
}  // namespace quarnel::test
