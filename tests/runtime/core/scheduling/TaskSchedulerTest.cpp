/*
 * Runs CTaskScheduler with its real timer and worker threads and watches it through the SProbe
 * that a callback gets as context, the CTestKeepAlive whose count shows when tasks let go of it,
 * and the scheduler's own counts. Many tests hold a worker inside a callback with a CSignal, act
 * while that state is fixed, and then open the gate. What happens on other threads is awaited with
 * Eventually, while a plain expectation right after a call checks what is already done on return.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/util/StatisticsCounts.h"
#include "runtime/core/scheduling/TaskScheduler.h"
#include "tests/runtime/core/scheduling/SchedulerTestSupport.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr DWORD kHourMs = 3600 * 1000;

// Scheduler threads name themselves "quarnel-..."; other threads (the sanitizers' own among
// them) come and go on their own schedule and are not counted.
int SchedulerThreadsOfThisProcess() {
  // Each entry is one thread, and its comm file holds the thread's name. A thread that ends during
  // the walk leaves a file that cannot be opened or read, and is simply not counted.
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("quarnel-", 0) == 0) ++count;
  }
  return count;
}

TEST(TaskSchedulerTest, OneShotTaskRunsOnceOnAWorkerAndIsThenDestroyed) {
  CTestKeepAlive keepAlive;
  SProbe probe;
  std::atomic<bool> onWorker{false};
  // These counters belong to the whole process, so the test compares with their values from before
  // the scheduler exists rather than with fixed numbers.
  const DWORD liveTasks = g_schedulerTaskCount.Live();
  const DWORD totalTasks = g_schedulerTaskCount.Total();
  CSchedulerHolder scheduler(2);
  probe.body = [&](int) { onWorker = scheduler->IsCurrentThreadWorker(); };

  DWORD handle = 0;
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, nullptr, 0, &handle, &keepAlive));
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(g_schedulerTaskCount.Total(), totalTasks + 1);
  // Both conditions are awaited, as the count and the release of the reference need not change at
  // the same moment; a reference count of 1 means that the task has dropped its own.
  ASSERT_TRUE(Eventually([&] { return scheduler->GetCompletedCount() == 1 && keepAlive.Refs() == 1; }));
  EXPECT_EQ(probe.runs, 1);
  EXPECT_TRUE(onWorker);
  EXPECT_FALSE(scheduler->IsCurrentThreadWorker());
  EXPECT_EQ(scheduler->GetRunningCount(), 0u);
  EXPECT_EQ(g_schedulerTaskCount.Live(), liveTasks);
  EXPECT_FALSE(scheduler->RemoveTask(handle));
}

TEST(TaskSchedulerTest, BadArgumentsAndAStoppedSchedulerQueueNothing) {
  // A non-null start value, so that the null check below shows that the refused call cleared the
  // pointer.
  CTaskScheduler* made = reinterpret_cast<CTaskScheduler*>(1);
  EXPECT_EQ(CreateTaskScheduler(nullptr, 1), E_POINTER);
  EXPECT_EQ(CreateTaskScheduler(&made, 0), OPC_E_NOTSUPPORTED);
  EXPECT_EQ(made, nullptr);

  CTestKeepAlive keepAlive;
  CSchedulerHolder scheduler(1);
  DWORD handle = 7;
  EXPECT_FALSE(scheduler->AddTimedCallback(nullptr, nullptr, nullptr, 0, &handle, &keepAlive));
  EXPECT_EQ(handle, 0u);
  EXPECT_FALSE(scheduler->RemoveTask(0));
  EXPECT_FALSE(scheduler->ChangeTask(12345678, nullptr, 10));
  ASSERT_EQ(scheduler->Stop(), S_OK);
  EXPECT_EQ(scheduler->Stop(), S_OK);
  SProbe probe;
  EXPECT_FALSE(scheduler->AddTimedCallback(SProbe::Callback, &probe, nullptr, 0, &handle, &keepAlive));
  EXPECT_EQ(keepAlive.Refs(), 1u);
}

// The ids are the expected order, while the tasks are added as 0, 1, 3, 4, 2. Task 2 has no due
// time and overtakes 3 and 4, though they were due a second ago and were added before it; 3 and 4
// share one due time and keep their adding order.
TEST(TaskSchedulerTest, NowTasksRunBeforeDueOnesAndEqualDueTimesRunInAddingOrder) {
  std::mutex orderLock;
  std::vector<int> order;
  CSignal gateEntered, gate;
  SProbe probes[5];
  for (int id = 0; id < 5; ++id) {
    probes[id].body = [&, id](int) {
      {
        std::lock_guard<std::mutex> lock(orderLock);
        order.push_back(id);
      }
      if (id == 0) {
        gateEntered.Set();
        gate.WaitFor();
      }
    };
  }
  CSchedulerHolder scheduler(1);
  const FILETIME past = InMs(-1000);
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probes[0], nullptr, 0, nullptr, nullptr));
  ASSERT_TRUE(gateEntered.WaitFor());
  // The only worker is held; the timer thread may take the next task and wait for the worker.
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probes[1], nullptr, 0, nullptr, nullptr));
  // Task 1 came first so that it is the one the timer thread may take early; if it took task 3
  // instead, that would run ahead of 2.
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probes[3], &past, 0, nullptr, nullptr));
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probes[4], &past, 0, nullptr, nullptr));
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probes[2], nullptr, 0, nullptr, nullptr));
  gate.Set();
  ASSERT_TRUE(Eventually([&] { return scheduler->GetCompletedCount() == 5; }));
  std::lock_guard<std::mutex> lock(orderLock);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskSchedulerTest, OverrunningPeriodicTaskCatchesUpBackToBackAndNeverOverlaps) {
  // Long periods, so that even a loaded machine runs the catch-up well inside the periods it would
  // otherwise wait.
  constexpr DWORD kPeriodMs = 250;
  // Run 1 lasts about 2000 ms, so runs 2 to 7, due at 250 to 1500 ms, are all overdue when it
  // ends.
  constexpr int kCatchUpRuns = 6;
  std::mutex timesLock;
  std::vector<steady_clock::time_point> starts;
  steady_clock::time_point slowEnd;
  SProbe probe;
  probe.body = [&](int run) {
    {
      std::lock_guard<std::mutex> lock(timesLock);
      starts.push_back(steady_clock::now());
    }
    if (run == 1) {
      std::this_thread::sleep_for(milliseconds(8 * kPeriodMs));  // misses about 8 periods
      std::lock_guard<std::mutex> lock(timesLock);
      slowEnd = steady_clock::now();
    }
  };
  CSchedulerHolder scheduler(4);
  DWORD handle = 0;
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, nullptr, kPeriodMs, &handle, nullptr));
  ASSERT_TRUE(Eventually([&] { return probe.runs >= 1 + kCatchUpRuns; }));
  ASSERT_TRUE(scheduler->RemoveTask(handle));
  // The probe's run count goes up before the body stores the start time, so only when no run is in
  // progress is starts[6] sure to be there.
  ASSERT_TRUE(Eventually([&] { return scheduler->GetRunningCount() == 0; }));
  // starts[6] is run 7, the sixth after the slow one. With a period's wait before each run it
  // would start 1500 ms or more after slowEnd.
  std::lock_guard<std::mutex> lock(timesLock);
  // Anchored to the first due time, the missed runs follow at once instead of a period apart.
  EXPECT_LT(starts[kCatchUpRuns] - slowEnd, milliseconds(kCatchUpRuns * kPeriodMs));
  // Four workers were free to overlap the overdue runs, so 1 shows that the scheduler itself kept
  // them apart.
  EXPECT_EQ(probe.maxConcurrent, 1);
}

TEST(TaskSchedulerTest, WithAllWorkersBusyDueTasksWaitAndRunLater) {
  CSignal gate;
  SProbe blockers, waiting;
  blockers.body = [&](int) { gate.WaitFor(); };
  CSchedulerHolder scheduler(2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &blockers, nullptr, 0, nullptr, nullptr));
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &waiting, nullptr, 0, nullptr, nullptr));
  }
  // Two run, the timer thread holds one for the next free worker, two wait in the queue.
  EXPECT_TRUE(Eventually([&] { return scheduler->GetRunningCount() == 3 && scheduler->GetScheduledCount() == 2; }));
  // The task held by the timer thread already counts as running, though its callback has not
  // started.
  EXPECT_EQ(waiting.runs, 0);
  gate.Set();
  EXPECT_TRUE(Eventually([&] { return waiting.finished == 3; }));
}

TEST(TaskSchedulerTest, RemovingAQueuedTaskReleasesItsKeepAliveAtOnce) {
  CTestKeepAlive keepAlive;
  SProbe probe;
  CSchedulerHolder scheduler(1);
  const FILETIME later = InMs(kHourMs);
  DWORD handle = 0;
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, &later, 1000, &handle, &keepAlive));
  EXPECT_EQ(keepAlive.Refs(), 2u);
  EXPECT_EQ(scheduler->GetScheduledCount(), 1u);
  EXPECT_TRUE(scheduler->RemoveTask(handle));
  // No waiting here: RemoveTask itself lets go of a queued task's reference before it returns.
  EXPECT_EQ(keepAlive.Refs(), 1u);
  EXPECT_EQ(scheduler->GetScheduledCount(), 0u);
  EXPECT_FALSE(scheduler->RemoveTask(handle));
  EXPECT_EQ(probe.runs, 0);
}

// The first run is held at the gate while the task is removed or changed, so the call always meets
// a running task. With a period of an hour, a second run can only come from the change to 30 ms. A
// period of 0 turns the task into a one-shot, which ends with the run in progress.
TEST(TaskSchedulerTest, RemovingOrChangingARunningTaskTakesEffectAfterItsRun) {
  enum Action { kRemove, kChangeToOnce, kChangeToShort };
  for (const Action action : {kRemove, kChangeToOnce, kChangeToShort}) {
    SCOPED_TRACE(action);
    CTestKeepAlive keepAlive;
    CSignal entered, gate;
    SProbe probe;
    probe.body = [&](int run) {
      if (run == 1) {
        entered.Set();
        gate.WaitFor();
      }
    };
    CSchedulerHolder scheduler(2);
    DWORD handle = 0;
    ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, nullptr, kHourMs, &handle, &keepAlive));
    ASSERT_TRUE(entered.WaitFor());
    if (action == kRemove) {
      EXPECT_TRUE(scheduler->RemoveTask(handle));  // does not wait for the run
    } else {
      // FALSE is the answer for a task in its run, while a queued one gives TRUE, yet the new
      // period still takes hold when the run ends.
      EXPECT_FALSE(scheduler->ChangeTask(handle, nullptr, action == kChangeToOnce ? 0 : 30));
    }
    gate.Set();
    if (action == kChangeToShort) {
      // The next due time is the old one plus the new period: soon, not in an hour.
      EXPECT_TRUE(Eventually([&] { return probe.runs >= 2; }));
      EXPECT_TRUE(scheduler->RemoveTask(handle));
    }
    EXPECT_TRUE(Eventually([&] { return keepAlive.Refs() == 1; }));
    if (action != kChangeToShort) {
      EXPECT_EQ(probe.runs, 1);
    }
    EXPECT_FALSE(scheduler->RemoveTask(handle));
  }
}

TEST(TaskSchedulerTest, ATaskCanRemoveItselfFromItsCallback) {
  CTestKeepAlive keepAlive;
  SProbe probe;
  DWORD handle = 0;
  std::atomic<BOOL> removed{FALSE};
  CSchedulerHolder scheduler(2);
  probe.body = [&](int) { removed = scheduler->RemoveTask(handle); };
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, nullptr, 10, &handle, &keepAlive));
  ASSERT_TRUE(Eventually([&] { return keepAlive.Refs() == 1; }));
  // Five more periods of 10 ms, in which a task left in the queue would run again.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(probe.runs, 1);
  EXPECT_TRUE(removed);
}

TEST(TaskSchedulerTest, ChangingAQueuedTaskRequeuesItAtTheNewDueTime) {
  SProbe soon, later;
  CSchedulerHolder scheduler(1);
  const FILETIME inAnHour = InMs(kHourMs);
  DWORD soonHandle = 0, laterHandle = 0;
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &soon, &inAnHour, 0, &soonHandle, nullptr));
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &later, &inAnHour, 0, &laterHandle, nullptr));
  // No due time means now, so this task moves from an hour ahead to the front.
  EXPECT_TRUE(scheduler->ChangeTask(soonHandle, nullptr, 0));
  const FILETIME inTwoHours = InMs(2 * kHourMs);
  EXPECT_TRUE(scheduler->ChangeTask(laterHandle, &inTwoHours, 0));
  EXPECT_TRUE(Eventually([&] { return soon.finished == 1; }));
  EXPECT_EQ(later.runs, 0);
  EXPECT_EQ(scheduler->GetScheduledCount(), 1u);
}

TEST(TaskSchedulerTest, HandlesAreUniqueAcrossSchedulersAndBelongToOne) {
  CTestKeepAlive keepAlive;
  SProbe probe;
  CSchedulerHolder schedulers[3] = {CSchedulerHolder(1), CSchedulerHolder(1), CSchedulerHolder(1)};
  const FILETIME later = InMs(kHourMs);
  std::set<DWORD> handles;
  DWORD firstOfScheduler0 = 0;
  for (auto& scheduler : schedulers) {
    for (int i = 0; i < 20; ++i) {
      DWORD handle = 0;
      ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, &later, 0, &handle, &keepAlive));
      EXPECT_NE(handle, 0u);
      handles.insert(handle);
      if (firstOfScheduler0 == 0) firstOfScheduler0 = handle;
    }
  }
  EXPECT_EQ(handles.size(), 60u);
  // A handle of another scheduler is refused like an unknown one, and its owner keeps all 20
  // tasks.
  EXPECT_FALSE(schedulers[1]->RemoveTask(firstOfScheduler0));
  EXPECT_FALSE(schedulers[1]->ChangeTask(firstOfScheduler0, nullptr, 0));
  EXPECT_EQ(schedulers[0]->GetScheduledCount(), 20u);
  EXPECT_EQ(keepAlive.Refs(), 61u);
  for (auto& scheduler : schedulers) EXPECT_EQ(scheduler->Stop(), S_OK);
  EXPECT_EQ(keepAlive.Refs(), 1u);
  EXPECT_EQ(probe.runs, 0);
}

TEST(TaskSchedulerTest, ClockJumpsRebaseTheQueueSoTasksNeitherStallNorFireAllAtOnce) {
  constexpr DWORD kPeriodMs = 100;
  for (const LONGLONG shiftMs : {-static_cast<LONGLONG>(kHourMs), static_cast<LONGLONG>(kHourMs)}) {
    SCOPED_TRACE(shiftMs);
    CShiftedClock clock;
    CFileTimeSourceOverride override(&clock);
    SProbe probe;
    CSchedulerHolder scheduler(2);
    // Taken after the override is in place, so that the due time and the scheduler use the same
    // clock.
    const FILETIME first = InMs(kPeriodMs);
    ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, &first, kPeriodMs, nullptr, nullptr));
    ASSERT_TRUE(Eventually([&] { return probe.runs >= 2; }));
    const int before = probe.runs;
    clock.ShiftMs(shiftMs);
    // Back: without re-basing the task would wait an hour. Ahead: it would run 36000 times.
    EXPECT_TRUE(Eventually([&] { return probe.runs >= before + 3; }));
    std::this_thread::sleep_for(milliseconds(3 * kPeriodMs));
    // About 6 runs are expected by now, 3 awaited and 3 in the last 300 ms; the bound of 30 leaves
    // room for delays but not for a burst of overdue runs.
    EXPECT_LT(probe.runs - before, 30);
    ASSERT_EQ(scheduler->Stop(), S_OK);
  }
}

TEST(TaskSchedulerTest, StopWaitsForRunningCallbacksAndDestroysQueuedTasks) {
  CTestKeepAlive keepAlive;
  CSignal entered, gate;
  SProbe running, queued;
  running.body = [&](int) {
    entered.Set();
    gate.WaitFor();
  };
  const int threads = SchedulerThreadsOfThisProcess();
  const DWORD liveTasks = g_schedulerTaskCount.Live();
  CTaskScheduler* scheduler = nullptr;
  ASSERT_EQ(CreateTaskScheduler(&scheduler, 3), S_OK);
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &running, nullptr, 10, nullptr, &keepAlive));
  ASSERT_TRUE(entered.WaitFor());
  const FILETIME later = InMs(kHourMs);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &queued, &later, 100, nullptr, &keepAlive));
  }
  EXPECT_EQ(keepAlive.Refs(), 13u);  // eleven tasks and the run in progress
  // Opens the gate 100 ms from now, normally while DestroyTaskScheduler is waiting; the gate being
  // set right after that call shows that it did not return before the callback could end.
  std::thread opener([&] {
    std::this_thread::sleep_for(milliseconds(100));
    gate.Set();
  });
  EXPECT_EQ(DestroyTaskScheduler(scheduler), S_OK);
  EXPECT_TRUE(gate.IsSet());
  opener.join();
  // With a period of 10 ms many runs were missed during the first one, but a stopping scheduler
  // does not catch up.
  EXPECT_EQ(running.finished, 1);
  EXPECT_EQ(queued.runs, 0);
  EXPECT_EQ(keepAlive.Refs(), 1u);
  EXPECT_EQ(g_schedulerTaskCount.Live(), liveTasks);
  // An ended thread may stay counted for a moment after it was joined.
  EXPECT_TRUE(Eventually([&] { return SchedulerThreadsOfThisProcess() <= threads; }));
}

TEST(TaskSchedulerTest, StopFromOneOfItsOwnWorkersIsRefusedWithoutDeadlock) {
  std::atomic<HRESULT> stopResult{S_OK}, destroyResult{S_OK};
  SProbe probe;
  CSchedulerHolder scheduler(2);
  probe.body = [&](int) {
    // Stopping waits for the workers to end, and this is one of them, so the wait would never
    // finish.
    stopResult = scheduler->Stop();
    destroyResult = DestroyTaskScheduler(scheduler.get());
  };
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &probe, nullptr, 0, nullptr, nullptr));
  ASSERT_TRUE(Eventually([&] { return probe.finished == 1; }));
  EXPECT_EQ(stopResult, HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK));
  EXPECT_EQ(destroyResult, HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK));
  SProbe after;
  ASSERT_TRUE(scheduler->AddTimedCallback(SProbe::Callback, &after, nullptr, 0, nullptr, nullptr));
  EXPECT_TRUE(Eventually([&] { return after.finished == 1; }));
}

}  // namespace
