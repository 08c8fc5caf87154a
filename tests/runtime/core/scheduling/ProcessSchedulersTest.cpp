/*
 * Exercises the process-wide set of schedulers: CreateTaskSchedulers makes one per kind,
 * GetTaskScheduler hands them out, and DestroyTaskSchedulers takes them all down. The set is
 * shared by the whole process, so a test that creates it must destroy it again, or the next
 * creation is refused with E_UNEXPECTED.
 */
#include <gtest/gtest.h>

#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "tests/runtime/core/scheduling/SchedulerTestSupport.h"

namespace {

TEST(ProcessSchedulersTest, CreatedInOrderWithTheirWorkerCountsAndDestroyedAgain) {
  ASSERT_EQ(CreateTaskSchedulers(5, 13, 3), S_OK);
  EXPECT_EQ(CreateTaskSchedulers(5, 13, 3), E_UNEXPECTED);
  const DWORD workers[kTaskSchedulerKinds] = {5, 13, 3};
  for (DWORD kind = 0; kind < kTaskSchedulerKinds; ++kind) {
    CTaskScheduler* scheduler = GetTaskScheduler(static_cast<TaskSchedulerKind>(kind));
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->GetWorkerCount(), workers[kind]);
  }
  // Due in an hour, the task stays queued, so it counts as scheduled in its own scheduler and must
  // not show in the counts of another.
  const FILETIME later = InMs(3600 * 1000);
  SProbe probe;
  ASSERT_TRUE(GetTaskScheduler(kDAScheduler)->AddTimedCallback(SProbe::Callback, &probe, &later, 0, nullptr, nullptr));
  EXPECT_EQ(GetTaskSchedulerCounts(kDAScheduler).scheduled, 1u);
  EXPECT_EQ(GetTaskSchedulerCounts(kAEScheduler).scheduled, 0u);

  EXPECT_EQ(DestroyTaskSchedulers(), S_OK);
  for (DWORD kind = 0; kind < kTaskSchedulerKinds; ++kind) {
    const auto typed = static_cast<TaskSchedulerKind>(kind);
    EXPECT_EQ(GetTaskScheduler(typed), nullptr);
    const STaskSchedulerCounts counts = GetTaskSchedulerCounts(typed);
    EXPECT_EQ(counts.scheduled + counts.running + counts.completed, 0u);
  }
  EXPECT_EQ(GetTaskScheduler(static_cast<TaskSchedulerKind>(kTaskSchedulerKinds)), nullptr);
  EXPECT_EQ(DestroyTaskSchedulers(), S_OK);
}

TEST(ProcessSchedulersTest, AFailingCreationLeavesNoneBehind) {
  // One bad worker count, here 0 for the second, fails the whole call, and the kinds with good
  // counts get no scheduler either.
  EXPECT_EQ(CreateTaskSchedulers(5, 0, 3), OPC_E_NOTSUPPORTED);
  for (DWORD kind = 0; kind < kTaskSchedulerKinds; ++kind) {
    EXPECT_EQ(GetTaskScheduler(static_cast<TaskSchedulerKind>(kind)), nullptr);
  }
}

TEST(ProcessSchedulersTest, DestroyingFromAWorkerOfOneOfThemIsRefused) {
  ASSERT_EQ(CreateTaskSchedulers(1, 1, 1), S_OK);
  std::atomic<HRESULT> result{S_OK};
  std::atomic<bool> onWorker{false};
  SProbe probe;
  probe.body = [&](int) {
    onWorker = IsTaskSchedulerWorkerThread();
    // Destroying has to wait for the workers to end, so a call from a worker would wait for
    // itself; the error comes back instead.
    result = DestroyTaskSchedulers();
  };
  ASSERT_TRUE(GetTaskScheduler(kAEScheduler)->AddTimedCallback(SProbe::Callback, &probe, nullptr, 0, nullptr, nullptr));
  ASSERT_TRUE(Eventually([&] { return probe.finished == 1; }));
  EXPECT_TRUE(onWorker);
  EXPECT_FALSE(IsTaskSchedulerWorkerThread());
  EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK));
  EXPECT_NE(GetTaskScheduler(kComponentScheduler), nullptr);
  EXPECT_EQ(DestroyTaskSchedulers(), S_OK);
}

}  // namespace
