#pragma once
// One scheduled callback of a task scheduler, owned by that scheduler.
//
// Creating a task AddRefs its keepAlive object and counts it in g_schedulerTaskCount; destroying
// it Releases keepAlive and lowers the live count. The task carries its own entries of the
// scheduler's queue and running set, so that moving it between them never allocates.

#include <map>
#include <set>

#include "platform/com/unknown.h"

class CSchedulerTask;
class CTaskScheduler;

// The callback of a task; its result is ignored.
using TaskCallback = DWORD (*)(void* context);

// Due key (FILETIME value, 0 = as soon as possible) to task; equal keys in insertion order.
using TaskQueue = std::multimap<ULONGLONG, CSchedulerTask*>;
using RunningTasks = std::set<CSchedulerTask*>;

class CSchedulerTask {
 public:
  CSchedulerTask(CTaskScheduler* owner, TaskCallback callback, void* context, ULONGLONG due, DWORD period,
                 IUnknown* keepAlive);
  ~CSchedulerTask();
  CSchedulerTask(const CSchedulerTask&) = delete;
  CSchedulerTask& operator=(const CSchedulerTask&) = delete;

  // Allocates the task's queue and running-set entries; false when out of memory.
  bool ReserveEntries();

  // Runs the callback once, holding a reference on keepAlive meanwhile.
  void Run() const;

  CTaskScheduler* Owner() const { return m_owner; }
  // True while the task's entry stands in its scheduler's queue.
  bool IsQueued() const { return m_queueEntry.empty(); }

  // The scheduler's bookkeeping, guarded by its pool mutex.
  DWORD m_handle = 0;
  ULONGLONG m_due;                         // the due time of the last scheduling, base of the next one
  DWORD m_period;                          // milliseconds; 0 = run once
  TaskQueue::node_type m_queueEntry;       // held here while not queued
  TaskQueue::iterator m_queuePosition;     // valid while queued
  RunningTasks::node_type m_runningEntry;  // held here while not running

 private:
  CTaskScheduler* const m_owner;
  const TaskCallback m_callback;
  void* const m_context;
  IUnknown* const m_keepAlive;
};
