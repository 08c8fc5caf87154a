/*
 * Follows a semaphore's count through waits and releases, and checks which counts are refused at
 * creation and at release. A zero timeout turns a wait into a probe that takes one unit or times
 * out, and the previous count from a release shows where the count stood.
 */
#include <gtest/gtest.h>

#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "tests/platform/kernel/OwnedHandle.h"

namespace {

using quarnel::test::OwnedHandle;

TEST(SemaphoreTest, WaitsTakeTheCountDown) {
  OwnedHandle semaphore(CreateSemaphoreA(nullptr, 2, 5, nullptr));
  ASSERT_NE(semaphore.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count goes from 0 to 3 and then to 4, still under the maximum of 5.
  EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 3, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 3);
}

TEST(SemaphoreTest, ReleaseBeyondTheMaximumFailsAndChangesNothing) {
  OwnedHandle semaphore(CreateSemaphoreW(nullptr, 1, 2, nullptr));
  LONG previous = -1;
  // 1 + 2 would pass the maximum of 2, and no part of the release is applied: the next one still
  // reports 1.
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
  // Exactly two units can be taken, so the refused releases added none.
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
}

TEST(SemaphoreTest, InvalidCountsAreRefused) {
  struct Case {
    LONG initial;
    LONG maximum;
  };
  // In order: a maximum of zero, a negative initial count, an initial count above the maximum, and
  // a negative maximum.
  for (const Case& c : {Case{0, 0}, Case{-1, 1}, Case{2, 1}, Case{0, -5}}) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  OwnedHandle semaphore(CreateSemaphoreA(nullptr, 0, 1, nullptr));
  for (LONG count : {0, -1}) {
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

}  // namespace
