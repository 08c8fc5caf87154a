/*
 * Checks waits on one and on several kernel objects: what they answer, what they take, how long
 * they last and which arguments they refuse. A successful wait changes the object, resetting an
 * auto-reset event, lowering a semaphore or owning a mutex, so later probes show what was taken.
 * Where a second thread is needed, events set the order of the steps, and plain results are read
 * after the join.
 */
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

// Finds the count by adding one unit and taking it back, as a release reports the count before it.
// It answers -1 when the semaphore is full, because the release then fails. No other thread may be
// waiting on the semaphore meanwhile, or it could take the added unit.
LONG SemaphoreCount(HANDLE semaphore) {
  LONG previous = -1;
  if (!ReleaseSemaphore(semaphore, 1, &previous)) return -1;
  WaitForSingleObject(semaphore, 0);
  return previous;
}

TEST(WaitTest, WaitAnyAnswersTheLowestSignalledIndexAndTakesOnlyThatObject) {
  OwnedHandle a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  OwnedHandle b(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  OwnedHandle c(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  const HANDLE handles[] = {a.get(), b.get(), c.get()};
  // The events reset themselves when taken: the first call takes b, the second finds only c, and
  // the third finds none. If the first call had also reset c, the second would time out.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitTest, WaitAllTakesNothingUntilEverythingIsAvailable) {
  OwnedHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  OwnedHandle semaphore(CreateSemaphoreA(nullptr, 1, 2, nullptr));
  OwnedHandle taken(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  OwnedHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::thread holder([&] {
    WaitForSingleObject(mutex.get(), INFINITE);
    SetEvent(taken.get());
    WaitForSingleObject(release.get(), INFINITE);
    ReleaseMutex(mutex.get());
  });
  ASSERT_EQ(WaitForSingleObject(taken.get(), 10000), WAIT_OBJECT_0);
  const HANDLE both[] = {mutex.get(), semaphore.get()};

  // The semaphore is available and the mutex is not, so both the immediate and the blocking wait
  // must fail without taking the unit.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50), WAIT_TIMEOUT);
  EXPECT_EQ(SemaphoreCount(semaphore.get()), 1);  // never taken while the mutex was held elsewhere

  DWORD result = WAIT_FAILED;
  LONG countWhileOwning = -1;
  std::thread waiter([&] {
    result = WaitForMultipleObjects(2, both, TRUE, 10000);
    // Run before the mutex is given back, while the wait's takings are still held. The one unit is
    // gone, so the count is 0.
    countWhileOwning = SemaphoreCount(semaphore.get());
    ReleaseMutex(mutex.get());
  });
  // Gives the waiter time to block first; if it comes later, the expected result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  SetEvent(release.get());
  holder.join();
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(countWhileOwning, 0);
}

TEST(WaitTest, WaitAllIncludesAMutexTheCallerAlreadyOwns) {
  OwnedHandle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  OwnedHandle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  const HANDLE both[] = {event.get(), mutex.get()};
  // The mutex is created owned and the wait adds a second level, so two releases succeed and the
  // third finds no owner.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
}

TEST(WaitTest, TimeoutsLastAtLeastTheirTime) {
  OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(event.get(), 100), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  // 0.3 ms and 1.5 ms are not whole milliseconds, so a timeout rounded down would end too early.
  for (const ULONGLONG nanoseconds : {ULONGLONG{0}, ULONGLONG{300000}, ULONGLONG{1500000}}) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObjectNanoseconds(event.get(), nanoseconds), WAIT_TIMEOUT) << nanoseconds;
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::nanoseconds(nanoseconds)) << nanoseconds;
  }
  SetEvent(event.get());
  // The event is set by now, so even the largest timeout value returns at once.
  EXPECT_EQ(WaitForSingleObjectNanoseconds(event.get(), ~0ULL), WAIT_OBJECT_0);
}

TEST(WaitTest, BadArgumentsFail) {
  OwnedHandle event(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  struct Case {
    HANDLE handle;
    const char* what;
  };
  for (const Case& c : {Case{nullptr, "null"}, Case{INVALID_HANDLE_VALUE, "invalid"}, Case{closed, "closed"},
                        Case{reinterpret_cast<HANDLE>(0x12345678), "made up"}, Case{GetCurrentThread(), "pseudo"}}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
    // A signalled event stands at index 0, yet the bad handle behind it fails the whole call.
    const HANDLE pair[] = {event.get(), c.handle};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED) << c.what;
  }
  // One entry beyond the limit, and the same handle throughout, so both the count and the repeats
  // can be tested.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.get());
  const HANDLE twice[] = {event.get(), event.get()};
  EXPECT_EQ(WaitForMultipleObjects(0, many.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, 0), WAIT_FAILED);
  // A repeated handle is refused when waiting for all, but the wait for any below accepts the same
  // pair.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  // The count is now allowed; the repeated handles are what fail this wait for all.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), TRUE, 0), WAIT_FAILED);
}

// Closing a handle that another thread waits on leaves that wait intact: the object lives until the
// waiter leaves, and the waiter times out as if nothing happened. The closed handle is refused after.
// The waiter says when it is about to wait; a close that still comes first makes the wait refuse the
// handle, which is right too, so the case is tried again until the close met a waiting thread.
TEST(WaitTest, ClosingAHandleWhileAnotherThreadWaitsOnIt) {
  bool closedDuringTheWait = false;
  for (DWORD attempt = 0; attempt < 50 && !closedDuringTheWait; ++attempt) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    OwnedHandle waiting(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD result = 0;
    DWORD error = 0;
    std::thread waiter([&] {
      SetEvent(waiting.get());
      result = WaitForSingleObject(event, 200);
      // Taken in the waiter, since the last error of this thread says nothing about that one.
      error = GetLastError();
    });
    ASSERT_EQ(WaitForSingleObject(waiting.get(), INFINITE), WAIT_OBJECT_0);
    // The pause grows from 0 to at most 49 ms, which stays well inside the waiter's 200 ms.
    Sleep(attempt);  // more room for the waiter with every attempt
    EXPECT_TRUE(CloseHandle(event));
    waiter.join();
    closedDuringTheWait = result == WAIT_TIMEOUT;
    if (!closedDuringTheWait) {
      EXPECT_EQ(result, WAIT_FAILED);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
  }
  EXPECT_TRUE(closedDuringTheWait);
}

// The scheduler's hand-over: a dispatcher waits for the pool mutex and a free worker together, many
// times, while workers give themselves back under the same mutex.
TEST(WaitTest, WaitAllHandoffUnderContention) {
  // The free-worker semaphore bounds the number of tasks in flight. The dispatcher takes a permit
  // and raises busy, then posts work; a worker lowers busy, then returns the permit.
  constexpr LONG kWorkers = 3;
  constexpr int kTasks = 3000;
  OwnedHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  OwnedHandle freeWorkers(CreateSemaphoreA(nullptr, kWorkers, kWorkers, nullptr));
  OwnedHandle work(CreateSemaphoreA(nullptr, 0, kTasks, nullptr));
  std::atomic<int> done{0};
  int busy = 0;  // guarded by the mutex
  std::vector<std::thread> workers;
  for (LONG i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      while (WaitForSingleObject(work.get(), 10000) == WAIT_OBJECT_0) {
        // A negative value is the signal to stop; it is looked at only after a unit of work was
        // taken.
        if (done.load() < 0) return;
        WaitForSingleObject(mutex.get(), INFINITE);
        --busy;
        ReleaseMutex(mutex.get());
        // The permit goes back after busy was lowered. In the other order the dispatcher could
        // take it first and count a fourth busy worker.
        ReleaseSemaphore(freeWorkers.get(), 1, nullptr);
        ++done;
      }
    });
  }
  const HANDLE both[] = {mutex.get(), freeWorkers.get()};
  for (int i = 0; i < kTasks; ++i) {
    // Mutex and permit are taken in one step, so the dispatcher never holds the mutex while it
    // waits for a permit that a worker can return only after using that mutex.
    ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
    ++busy;
    ASSERT_LE(busy, kWorkers);
    ReleaseMutex(mutex.get());
    ReleaseSemaphore(work.get(), 1, nullptr);
  }
  // The stop value must wait for the last task: a late increment would turn -1 into 0, and the
  // workers would carry on.
  EXPECT_TRUE(quarnel::test::Eventually([&] { return done.load() == kTasks; }));
  done = -1;
  // One unit for each worker, as a worker takes a single unit and then returns.
  ReleaseSemaphore(work.get(), kWorkers, nullptr);
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(busy, 0);
}

}  // namespace
