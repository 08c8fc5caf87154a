#pragma once
// The process-wide map from task handles to scheduler tasks: handles are unique across every
// scheduler, never 0, count up and wrap from 0xFFFFFFFF to 1, skipping handles still registered.
//
// Lock order: a scheduler's pool mutex, then this map's critical section; the map calls out to
// nothing.

#include <unordered_map>

#include "platform/kernel/sync.h"

class CSchedulerTask;

class CTaskHandleMap {
 public:
  // The counter starts at 0, so the first handle is 1; a test may start it elsewhere.
  explicit CTaskHandleMap(DWORD counter = 0);
  ~CTaskHandleMap();
  CTaskHandleMap(const CTaskHandleMap&) = delete;
  CTaskHandleMap& operator=(const CTaskHandleMap&) = delete;

  // Registers the task under a new handle; 0 when out of memory.
  DWORD NewHandle(CSchedulerTask* task);
  // The task of a handle, or null.
  CSchedulerTask* Find(DWORD handle);
  // Whether the handle was registered.
  BOOL Remove(DWORD handle);

 private:
  CRITICAL_SECTION m_lock;
  DWORD m_counter;
  std::unordered_map<DWORD, CSchedulerTask*> m_tasks;
};

// The one map that all schedulers share.
extern CTaskHandleMap g_taskHandleMap;
