#pragma once
// The three process-wide task schedulers: component, DA and A&E. The component creates them when
// the runtime starts and destroys them when it stops; they are null meanwhile.

#include "runtime/core/scheduling/TaskScheduler.h"

enum TaskSchedulerKind : DWORD { kComponentScheduler = 0, kDAScheduler = 1, kAEScheduler = 2 };
inline constexpr DWORD kTaskSchedulerKinds = 3;

// Creates and starts the three in the order component, DA, A&E with the given worker counts. On
// a failure the ones made are destroyed again and CreateTaskScheduler's error is answered;
// E_UNEXPECTED when they exist already.
HRESULT CreateTaskSchedulers(DWORD componentWorkers, DWORD daWorkers, DWORD aeWorkers);

// Stops and destroys the three in the same order (each waits for its running callbacks). Refused
// with HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK), nothing stopped, on a worker of any of them:
// the caller hands the stop to another thread.
HRESULT DestroyTaskSchedulers();

// The scheduler of a kind; null while none exists or for an unknown kind.
CTaskScheduler* GetTaskScheduler(TaskSchedulerKind kind);

// Whether the calling thread is a worker of any of the three, also of one being destroyed.
bool IsTaskSchedulerWorkerThread();

// The counts published as counters 168-176; all 0 while the scheduler does not exist.
struct STaskSchedulerCounts {
  DWORD scheduled;
  DWORD running;
  DWORD completed;
};
STaskSchedulerCounts GetTaskSchedulerCounts(TaskSchedulerKind kind);
