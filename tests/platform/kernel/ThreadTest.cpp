/*
 * Runs threads made by CreateThread and checks their handles, exit codes, suspension, priority and
 * names, along with per-thread errors, interlocked operations and the tick count. Several tests
 * pass a Start to Body, hold the thread at an event while they look at it, then set the event and
 * wait for the end. The Start lives on the test's stack, so a test must not leave before Body has
 * finished with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "tests/platform/kernel/OwnedHandle.h"
#include "tests/support/Eventually.h"

namespace {

using quarnel::test::OwnedHandle;

// Shared between a test and its thread. With go left null, Body runs straight through; otherwise
// it stops there until the event is set. The other two are atomic because a test may read them
// while the thread runs.
struct Start {
  HANDLE go = nullptr;
  std::atomic<DWORD> seenId{0};
  std::atomic<bool> ran{false};
};

DWORD Body(LPVOID parameter) {
  auto* start = static_cast<Start*>(parameter);
  // Stored before the wait, so an id of 0 shows that the thread has not begun.
  start->seenId = GetCurrentThreadId();
  if (start->go != nullptr) WaitForSingleObject(start->go, INFINITE);
  start->ran = true;  // the last touch: a test may end as soon as it sees this
  return 42;
}

TEST(ThreadTest, HandleIsSignalledWithTheExitCodeWhenTheThreadEnds) {
  OwnedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Start start;
  start.go = go.get();
  DWORD id = 0;
  OwnedHandle thread(CreateThread(nullptr, 0, &Body, &start, 0, &id));
  ASSERT_NE(thread.get(), nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  // The thread cannot pass the unset event, so it counts as active here however the two are
  // scheduled.
  EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
  SetEvent(go.get());
  EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(start.seenId.load(), id);
}

TEST(ThreadTest, SuspendedThreadStartsOnResume) {
  Start start;
  OwnedHandle thread(CreateThread(nullptr, 64 * 1024, &Body, &start, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(thread.get(), nullptr);
  // This Start has no event, so a thread that was not really suspended would finish well within
  // the 50 ms and the wait would succeed.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 50), WAIT_TIMEOUT);
  EXPECT_EQ(start.seenId.load(), 0u);
  // The answer is the suspend count before the call: 1 for the suspended thread, and 0 below once
  // it has ended.
  EXPECT_EQ(ResumeThread(thread.get()), 1u);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(start.ran.load());
  EXPECT_EQ(ResumeThread(thread.get()), 0u);
}

TEST(ThreadTest, HandleOutlivesTheThreadAndTheThreadOutlivesItsHandle) {
  OwnedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Start start;
  start.go = go.get();
  CloseHandle(CreateThread(nullptr, 0, &Body, &start, 0, nullptr));  // runs on without a handle
  SetEvent(go.get());
  // No handle is left to wait on, so the test polls the flag that Body sets last; start and go
  // must stay alive until then.
  EXPECT_TRUE(quarnel::test::Eventually([&] { return start.ran.load(); }));
  Start quick;
  OwnedHandle ended(CreateThread(nullptr, 0, &Body, &quick, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(ended.get(), 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(ended.get(), &code));
  EXPECT_EQ(code, 42u);
}

TEST(ThreadTest, PriorityIsAHintThatIsKept) {
  OwnedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Start start;
  start.go = go.get();
  OwnedHandle thread(CreateThread(nullptr, 0, &Body, &start, 0, nullptr));
  EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread.get(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_HIGHEST);
  // A refused value leaves the priority as it was and reports the reason through the last error.
  EXPECT_FALSE(SetThreadPriority(thread.get(), 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetEvent(go.get());
  // Body still writes to start after the event is set, so the thread has to end before this scope
  // does.
  WaitForSingleObject(thread.get(), 10000);

  int seen = THREAD_PRIORITY_ERROR_RETURN;
  std::thread([&] {
    // The current-thread handle means whichever thread uses it, and it also works in a thread that
    // CreateThread did not make.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    seen = GetThreadPriority(GetCurrentThread());
  }).join();
  EXPECT_EQ(seen, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(ThreadTest, ACallingThreadNamesItselfCutToFifteenBytes) {
  std::string name;
  HRESULT named = E_FAIL, other = S_OK;
  std::thread thread([&] {
    // "quarnel-worker-" is 15 bytes, so the cut falls right before the two-byte letter.
    named = SetThreadDescription(GetCurrentThread(), L"quarnel-worker-\u00e9-long");
    other = SetThreadDescription(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(12345)), L"x");
    // Read from inside the thread, because its entry under /proc disappears when it ends.
    std::ifstream comm("/proc/self/task/" + std::to_string(GetCurrentThreadId()) + "/comm");
    std::getline(comm, name);
  });
  thread.join();
  EXPECT_EQ(named, S_OK);
  EXPECT_TRUE(FAILED(other));
  EXPECT_EQ(name, "quarnel-worker-");
}

TEST(ThreadTest, BadArgumentsFail) {
  DWORD id = 7;
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, &id), nullptr);
  // The id starts as 7, so the zero was written by the refused call.
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
  OwnedHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  DWORD code = 0;
  // An event handle is open and valid, but it is not a thread, and that alone makes it invalid
  // here.
  EXPECT_FALSE(GetExitCodeThread(event.get(), &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ThreadTest, LastErrorBelongsToEachThread) {
  SetLastError(5);
  DWORD other = 1;
  std::thread([&] {
    // A new thread starts with no error, neither sees the 5 set here nor changes it with its own
    // 9.
    other = GetLastError();
    SetLastError(9);
  }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 5u);
}

TEST(ThreadTest, InterlockedOperationsAnswerAsThePlatform) {
  LONG value = 5;
  // Increment and decrement answer the new value, while the exchanges answer the one before. The
  // value runs 5, 6, 5, 10, 13, stays 13 where the comparison fails, and ends at 1.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 10), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 10);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 99), 13);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 13), 13);
  EXPECT_EQ(value, 1);
  int a = 0;
  int b = 0;
  PVOID pointer = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
  EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);
  EXPECT_EQ(pointer, nullptr);

  LONG counter = 0;
  std::thread first([&] {
    // Both threads add 10000 to the same counter; a single lost update would leave the sum below
    // 20000.
    for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
  });
  for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
  first.join();
  EXPECT_EQ(counter, 20000);
}

TEST(ThreadTest, TickCountAdvancesWithSleep) {
  const ULONGLONG before = GetTickCount64();
  Sleep(20);
  Sleep(0);
  // Only a lower bound is checked, since the scheduler may wake a sleeper late.
  EXPECT_GE(GetTickCount64() - before, 20u);
}

}  // namespace
