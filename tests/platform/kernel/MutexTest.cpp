/*
 * Covers who may take and release a mutex, and what happens to one whose owning thread ends.
 * Ownership belongs to a thread, so the tests bring in a second thread wherever another owner is
 * needed and join it before they read what it recorded. Results and last errors travel back
 * through captured locals.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "tests/platform/kernel/OwnedHandle.h"

namespace {

using quarnel::test::OwnedHandle;

// Waits in a fresh thread and joins it, so the captured locals stay valid and the result is
// complete on return. The release has to happen in that same thread, because it is the owner;
// without it the thread's end would abandon the mutex and disturb the next wait.
DWORD WaitFromOtherThread(HANDLE handle, DWORD milliseconds, bool release) {
  DWORD result = WAIT_FAILED;
  std::thread([&] {
    result = WaitForSingleObject(handle, milliseconds);
    if (release && (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)) ReleaseMutex(handle);
  }).join();
  return result;
}

TEST(MutexTest, OwnerTakesItRecursivelyAndMustReleaseAsOften) {
  OwnedHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  ASSERT_NE(mutex.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  // Two waits need two releases: the other thread still times out at a count of two and again at
  // one, and gets in only after the second release.
  EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0, true), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0, true), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitFromOtherThread(mutex.get(), 0, true), WAIT_OBJECT_0);
  // The helper thread has taken and released the mutex by now, so this thread holds nothing it
  // could release.
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(MutexTest, ReleaseByANonOwnerFails) {
  OwnedHandle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  BOOL released = TRUE;
  DWORD error = 0;
  std::thread([&] {
    released = ReleaseMutex(mutex.get());
    // The last error is kept per thread, so it must be read in here, not after the join.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(mutex.get()));  // the initial owner still owns it
}

TEST(MutexTest, MutexLeftOwnedByAnEndedThreadIsAbandonedOnce) {
  OwnedHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  std::thread([&] { ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0); }).join();
  // An abandoned result still hands over ownership, hence the release. The state is reported once:
  // the next wait is an ordinary success.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(MutexTest, WaiterIsHandedAnAbandonedMutexWhenTheOwnerEnds) {
  OwnedHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  OwnedHandle taken(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  OwnedHandle finish(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::thread owner([&] {
    WaitForSingleObject(mutex.get(), INFINITE);
    SetEvent(taken.get());
    WaitForSingleObject(finish.get(), INFINITE);
  });
  // The owner must hold the mutex before the waiter starts; otherwise the waiter could take it
  // free and answer WAIT_OBJECT_0.
  ASSERT_EQ(WaitForSingleObject(taken.get(), 10000), WAIT_OBJECT_0);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    result = WaitForSingleObject(mutex.get(), 10000);
    if (result == WAIT_ABANDONED) ReleaseMutex(mutex.get());
  });
  // Whether the waiter is already blocked or arrives after the owner ended, it must see the
  // abandonment.
  SetEvent(finish.get());
  owner.join();
  waiter.join();
  EXPECT_EQ(result, WAIT_ABANDONED);
}

DWORD TakeAndReturn(LPVOID mutex) {
  WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
  return 0;
}

// A thread of CreateThread abandons its mutexes before its handle is signalled, and a wait-all
// names the abandoned mutex's index.
TEST(MutexTest, EndedThreadsMutexIsAbandonedBeforeTheThreadHandleIsSignalled) {
  OwnedHandle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  OwnedHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  OwnedHandle thread(CreateThread(nullptr, 0, &TakeAndReturn, mutex.get(), 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  const HANDLE both[] = {event.get(), mutex.get()};
  // The event is index 0 and the mutex index 1. A zero timeout suffices only because the mutex was
  // given up before the thread handle was signalled.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(MutexTest, OwnedMutexOutlivesItsLastHandle) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  EXPECT_TRUE(CloseHandle(mutex));
  // The handle value is refused at once, even though this thread still owns the mutex behind it.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The owning thread's end (here: the test process) frees it; LSan checks nothing leaks.
}

}  // namespace
