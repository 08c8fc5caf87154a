/*
 * Hands out handles from a wrapping counter and maps them to tasks under one critical section; it
 * stores bare pointers, so the schedulers remove a handle before deleting its task.
 */
#include "runtime/core/scheduling/TaskHandleMap.h"

#include <new>

#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

CTaskHandleMap g_taskHandleMap;

CTaskHandleMap::CTaskHandleMap(DWORD counter) : m_counter(counter) { InitializeCriticalSection(&m_lock); }

CTaskHandleMap::~CTaskHandleMap() { DeleteCriticalSection(&m_lock); }

DWORD CTaskHandleMap::NewHandle(CSchedulerTask* task) {
  CWriteLock lock(&m_lock);
  do {
    // Skips 0 when the counter overflows, because AddTimedCallback takes a returned 0 as a failed
    // registration.
    if (++m_counter == 0) m_counter = 1;
  } while (m_tasks.find(m_counter) != m_tasks.end());
  try {
    m_tasks.emplace(m_counter, task);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return m_counter;
}

CSchedulerTask* CTaskHandleMap::Find(DWORD handle) {
  CReadLock lock(&m_lock);
  const auto found = m_tasks.find(handle);
  return found != m_tasks.end() ? found->second : nullptr;
}

BOOL CTaskHandleMap::Remove(DWORD handle) {
  CWriteLock lock(&m_lock);
  return m_tasks.erase(handle) != 0 ? TRUE : FALSE;
}
