/*
 * Checks the event, mutex and semaphore holders through zero-length waits, so no test blocks on a
 * handle. Return codes show the state left by the previous call, which makes the order of the
 * calls matter. The mutex test uses short-lived threads because ownership belongs to a thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "runtime/core/util/EventHandle.h"
#include "runtime/core/util/MutexHandle.h"
#include "runtime/core/util/SemaphoreHandle.h"

namespace {

TEST(SyncHandlesTest, IsSignaledLeavesManualEventSetAndResetsAutomaticOne) {
  for (const BOOL manualReset : {TRUE, FALSE}) {
    CEventHandle event;
    ASSERT_TRUE(event.Create(manualReset));
    EXPECT_FALSE(event.IsSignaled());
    ASSERT_TRUE(event.Set());
    EXPECT_TRUE(event.IsSignaled());
    // The first query already consumed an automatic event's signal, so only a manual one still
    // reports set.
    EXPECT_EQ(event.IsSignaled(), manualReset != FALSE);
    ASSERT_TRUE(event.Reset());
    EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
    EXPECT_TRUE(event.Close());
  }
}

TEST(SyncHandlesTest, CloseNullsTheHolderAndASecondCreateDoesNotLeak) {
  CEventHandle event;
  EXPECT_TRUE(event.IsNull());
  ASSERT_TRUE(event.Create(FALSE));
  const HANDLE first = event.Get();
  EXPECT_FALSE(event.Create(FALSE));  // keeps the handle it holds
  EXPECT_EQ(event.Get(), first);
  EXPECT_TRUE(event.Close());
  EXPECT_TRUE(event.IsNull());
  EXPECT_FALSE(event.Close());
  EXPECT_EQ(event.Wait(0), WAIT_FAILED);
}

TEST(SyncHandlesTest, MutexIsOwnedByItsCreatorWhenAsked) {
  CMutexHandle mutex;
  ASSERT_TRUE(mutex.Create(TRUE));
  DWORD otherWait = 0;
  std::thread([&] { otherWait = mutex.Wait(0); }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);
  EXPECT_EQ(mutex.Wait(0), WAIT_OBJECT_0);  // re-entrant for the owner
  // Creation and the nested wait each took ownership once, so two releases are needed before
  // another thread can get the mutex.
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());  // no longer owned
  std::thread([&] { otherWait = mutex.Wait(0); }).join();
  EXPECT_EQ(otherWait, WAIT_OBJECT_0);
  // An abandoned wait still grants ownership, so the release that follows succeeds.
  EXPECT_EQ(mutex.Wait(0), WAIT_ABANDONED);  // the other thread ended owning it
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(mutex.Close());
}

TEST(SyncHandlesTest, SemaphoreCountsReleasesUpToItsMaximum) {
  CSemaphoreHandle semaphore;
  ASSERT_TRUE(semaphore.CreateEmpty(2));
  EXPECT_EQ(semaphore.Wait(0), WAIT_TIMEOUT);
  EXPECT_TRUE(semaphore.Release(2));
  // A refused release adds nothing: exactly two waits succeed afterwards.
  EXPECT_FALSE(semaphore.Release(1));  // beyond the maximum
  EXPECT_EQ(semaphore.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(semaphore.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(semaphore.Wait(0), WAIT_TIMEOUT);
  EXPECT_TRUE(semaphore.Close());
  EXPECT_TRUE(semaphore.IsNull());
}

}  // namespace
