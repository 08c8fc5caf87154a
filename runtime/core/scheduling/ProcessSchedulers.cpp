#include "runtime/core/scheduling/ProcessSchedulers.h"

#include <atomic>

#include "runtime/core/util/ReadLock.h"
#include "runtime/core/scheduling/WorkerThread.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// The pointers are read without a lock; the lock keeps a scheduler alive while its counts are
// read and serialises creation and destruction.
struct SSchedulerTable {
  SSchedulerTable() { InitializeCriticalSection(&lock); }
  ~SSchedulerTable() { DeleteCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  std::atomic<CTaskScheduler*> schedulers[kTaskSchedulerKinds] = {};
};

SSchedulerTable& Table() {
  static SSchedulerTable table;
  return table;
}

}  // namespace

HRESULT CreateTaskSchedulers(DWORD componentWorkers, DWORD daWorkers, DWORD aeWorkers) {
  SSchedulerTable& table = Table();
  const DWORD workers[kTaskSchedulerKinds] = {componentWorkers, daWorkers, aeWorkers};
  CTaskScheduler* made[kTaskSchedulerKinds] = {};
  CWriteLock lock(&table.lock);
  for (const auto& scheduler : table.schedulers) {
    if (scheduler.load() != nullptr) return E_UNEXPECTED;
  }
  HRESULT hr = S_OK;
  for (DWORD kind = 0; kind < kTaskSchedulerKinds && SUCCEEDED(hr); ++kind) {
    hr = CreateTaskScheduler(&made[kind], workers[kind]);
  }
  for (DWORD kind = 0; kind < kTaskSchedulerKinds; ++kind) {
    // Never published when one failed, so no worker of theirs is running a callback.
    if (FAILED(hr)) {
      DestroyTaskScheduler(made[kind]);
    } else {
      table.schedulers[kind].store(made[kind]);
    }
  }
  return hr;
}

HRESULT DestroyTaskSchedulers() {
  SSchedulerTable& table = Table();
  if (IsTaskSchedulerWorkerThread()) return HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK);
  for (auto& slot : table.schedulers) {
    CTaskScheduler* scheduler = nullptr;
    {
      CWriteLock lock(&table.lock);
      scheduler = slot.exchange(nullptr);
    }
    // Outside the lock: a callback that reads the counts must not block the stop waiting for it.
    DestroyTaskScheduler(scheduler);
  }
  return S_OK;
}

CTaskScheduler* GetTaskScheduler(TaskSchedulerKind kind) {
  return kind < kTaskSchedulerKinds ? Table().schedulers[kind].load() : nullptr;
}

// Also a worker of a scheduler that a stop has already taken out of the table: that stop waits
// for it, so it must not wait for the stop.
bool IsTaskSchedulerWorkerThread() { return CWorkerThread::CurrentPool() != nullptr; }

STaskSchedulerCounts GetTaskSchedulerCounts(TaskSchedulerKind kind) {
  STaskSchedulerCounts counts{0, 0, 0};
  if (kind >= kTaskSchedulerKinds) return counts;
  SSchedulerTable& table = Table();
  CReadLock lock(&table.lock);
  CTaskScheduler* scheduler = table.schedulers[kind].load();
  if (scheduler != nullptr) {
    counts.scheduled = scheduler->GetScheduledCount();
    counts.running = scheduler->GetRunningCount();
    counts.completed = scheduler->GetCompletedCount();
  }
  return counts;
}
