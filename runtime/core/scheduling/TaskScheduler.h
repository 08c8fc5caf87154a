#pragma once
// The timed-callback scheduler: one timer thread that waits for the earliest due time and
// dispatches, and a fixed pool of worker threads that run the callbacks.
//
// Due times are absolute UTC FILETIMEs from GetCurrentFileTime; the timer watches the clock for
// jumps and then re-bases the queue. A periodic task's schedule is anchored to its first due
// time: after an overrun it runs back-to-back, once per missed period, until it has caught up;
// it never runs on two workers at once. Callbacks run with no scheduler lock held and may call
// the scheduler, also for their own task.
//
// A scheduler is made by CreateTaskScheduler (started) and ended by DestroyTaskScheduler. Stop
// and destruction refuse to run on one of the scheduler's own workers, which could never finish.

#include <atomic>

#include "runtime/core/scheduling/ClockWatchTimer.h"
#include "runtime/core/scheduling/SchedulerTask.h"
#include "runtime/core/scheduling/WorkerPool.h"

class CTaskScheduler {
 public:
  CTaskScheduler(const CTaskScheduler&) = delete;
  CTaskScheduler& operator=(const CTaskScheduler&) = delete;

  // Queues a task first due at *due (absolute UTC; a null pointer or the null FILETIME: now,
  // before every task with a real due time) and then every period ms (0: once). keepAlive, when
  // given, is held until the task is destroyed. Writes the task's handle (never 0) to *handle when
  // that is given; 0 when the task could not be made or the scheduler is not running.
  BOOL AddTimedCallback(TaskCallback callback, void* context, const FILETIME* due, DWORD period, DWORD* handle,
                        IUnknown* keepAlive);

  // Non-zero when the handle is one of this scheduler's tasks. A queued task is destroyed at once;
  // a running one gets period 0 and ends when its callback returns (not waited for here).
  BOOL RemoveTask(DWORD handle);

  // Gives a task a new period. A queued task is also re-queued at *due (as in AddTimedCallback)
  // and the call answers non-zero; a running task answers 0 and its next due time is its previous
  // one plus the new period (a new period of 0 ends it after this run). Unknown handle: 0.
  BOOL ChangeTask(DWORD handle, const FILETIME* due, DWORD period);

  DWORD GetScheduledCount();  // tasks waiting in the queue
  DWORD GetRunningCount() const;
  DWORD GetCompletedCount() const;
  DWORD GetWorkerCount() const { return m_workerCount; }

  // Whether the calling thread is one of this scheduler's workers (it must not stop it).
  bool IsCurrentThreadWorker() const { return m_pool.IsCurrentThreadWorker(); }

  // Ends the timer thread and the workers: running callbacks finish first, queued tasks are
  // destroyed without running. S_OK also when already stopped; refused on one of its own workers
  // with HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK).
  HRESULT Stop();

 private:
  friend HRESULT CreateTaskScheduler(CTaskScheduler** scheduler, DWORD workerCount);
  friend HRESULT DestroyTaskScheduler(CTaskScheduler* scheduler);
  friend class CWorkerPool;

  CTaskScheduler(DWORD workerCount, int workerPriority);
  ~CTaskScheduler();

  bool Start();
  static DWORD WINAPI TimerThreadStart(LPVOID parameter);
  void TimerLoop();
  void Dispatch();
  void Rebase();
  void OnTaskFinished(CSchedulerTask* task);

  // The helpers below run under the pool mutex.
  CSchedulerTask* FindOwnTask(DWORD handle) const;
  void Enqueue(CSchedulerTask* task, ULONGLONG key);
  void Dequeue(CSchedulerTask* task);
  void ArmTimer(ULONGLONG key);
  void RearmFirst();

  const DWORD m_workerCount;
  TaskQueue m_queue;
  RunningTasks m_running;
  CWorkerPool m_pool;
  HANDLE m_timerThread = nullptr;
  std::atomic<DWORD> m_runFlag{0};  // written under the pool mutex; the timer thread runs while set
  CClockWatchTimer m_timer;
  std::atomic<DWORD> m_runningCount{0};
  std::atomic<DWORD> m_completedCount{0};
};

// Makes and starts a scheduler with workerCount workers at normal priority. E_POINTER,
// E_OUTOFMEMORY (counted), OPC_E_NOTSUPPORTED when it cannot start (nothing is handed out), S_OK.
HRESULT CreateTaskScheduler(CTaskScheduler** scheduler, DWORD workerCount);

// Stops and frees a scheduler (null is fine). Refused, with the scheduler left as it is, on one of
// its own workers: HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK).
HRESULT DestroyTaskScheduler(CTaskScheduler* scheduler);
