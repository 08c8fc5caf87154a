#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "tests/platform/kernel/OwnedHandle.h"
#include "tests/support/Eventually.h"

namespace {

using quarnel::test::OwnedHandle;

bool Reaches(const std::atomic<int>& counter, int value) {
  return quarnel::test::Eventually([&] { return counter.load() >= value; });
}

struct Waiters {
  std::atomic<int> released{0};
  std::vector<std::thread> threads;

  Waiters(HANDLE event, int count) {
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([this, event] {
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
      });
    }
  }
  ~Waiters() {
    for (std::thread& thread : threads) thread.join();
  }
};

TEST(EventTest, AutoResetReleasesOneWaiterPerSet) {
  OwnedHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ASSERT_NE(event.get(), nullptr);
  Waiters waiters(event.get(), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(SetEvent(event.get()));
  ASSERT_TRUE(Reaches(waiters.released, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(waiters.released.load(), 1);
  SetEvent(event.get());
  SetEvent(event.get());
  EXPECT_TRUE(Reaches(waiters.released, 3));
}

TEST(EventTest, ManualResetReleasesAllWaitersAndStaysSet) {
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_NE(event.get(), nullptr);
  {
    Waiters waiters(event.get(), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event.get());
    EXPECT_TRUE(Reaches(waiters.released, 4));
  }
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(EventTest, ZeroWaitOnAutoResetEventConsumesTheSignal) {
  OwnedHandle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  SetEvent(event.get());
  SetEvent(event.get());  // an event is not a counter
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(EventTest, PingPongBetweenTwoThreads) {
  OwnedHandle ping(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  OwnedHandle pong(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  constexpr int kRounds = 2000;
  int shared = 0;
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(WaitForSingleObject(ping.get(), 10000), WAIT_OBJECT_0);
      ++shared;
      SetEvent(pong.get());
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(ping.get());
    ASSERT_EQ(WaitForSingleObject(pong.get(), 10000), WAIT_OBJECT_0);
    ASSERT_EQ(shared, i + 1);  // the handover orders the partner's write before this read
  }
  partner.join();
}

TEST(EventTest, WrongKindOfHandleIsRefused) {
  OwnedHandle semaphore(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(semaphore.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ResetEvent(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
