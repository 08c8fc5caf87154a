#pragma once
// The worker threads of one task scheduler and the scheduler's one lock.
//
// freeWorkers counts the idle workers; handing a task over waits for the pool mutex and that
// semaphore at once (wait-all), so that neither is held while waiting. The mutex is a kernel
// mutex, re-entrant for its owner; it guards the worker sets and all of the scheduler's queue,
// running set and counts. It lives as long as the pool, so the scheduler can still be called
// safely after Stop.

#include <vector>

#include "runtime/core/util/MutexHandle.h"
#include "runtime/core/util/SemaphoreHandle.h"

class CSchedulerTask;
class CTaskScheduler;
class CWorkerThread;

class CWorkerPool {
 public:
  CWorkerPool(CTaskScheduler* scheduler, DWORD workerCount, int workerPriority);
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  // Holds the pool mutex for the life of a block.
  class CLock {
   public:
    explicit CLock(CWorkerPool& pool) : m_mutex(pool.m_mutex) { m_mutex.Wait(INFINITE); }
    ~CLock() { m_mutex.Release(); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

   private:
    CMutexHandle& m_mutex;
  };

  // Creates the mutex, starts every worker and creates freeWorkers; false when any of it fails
  // (the workers already started are ended again, so freeWorkers never counts a missing worker).
  bool Create();
  // Ends every worker: each first finishes the callback it runs and that callback's completion.
  void Destroy();

  // Hands a running task to a free worker, waiting for one when all are busy; false when the
  // wait failed (the task was not handed over).
  bool Dispatch(CSchedulerTask* task);
  // Called by a worker whose callback returned.
  void OnWorkerDone(CWorkerThread* worker, CSchedulerTask* task);

  // Whether the calling thread is one of this pool's workers.
  bool IsCurrentThreadWorker() const;

 private:
  CTaskScheduler* const m_scheduler;
  const DWORD m_workerCount;
  const int m_workerPriority;
  CSemaphoreHandle m_freeWorkers;
  std::vector<CWorkerThread*> m_free;  // capacity reserved for every worker: moving never allocates
  std::vector<CWorkerThread*> m_busy;
  CMutexHandle m_mutex;
  std::vector<CWorkerThread*> m_workers;  // every started worker, owned
};
