/*
 * Holds the keepAlive reference for a task's lifetime and prebuilds the container nodes that its
 * scheduler moves around.
 */
#include "runtime/core/scheduling/SchedulerTask.h"

#include <new>

#include "runtime/core/util/StatisticsCounts.h"

CSchedulerTask::CSchedulerTask(CTaskScheduler* owner, TaskCallback callback, void* context, ULONGLONG due, DWORD period,
                               IUnknown* keepAlive)
    : m_due(due), m_period(period), m_owner(owner), m_callback(callback), m_context(context), m_keepAlive(keepAlive) {
  if (m_keepAlive != nullptr) m_keepAlive->AddRef();
  g_schedulerTaskCount.Raise();
}

CSchedulerTask::~CSchedulerTask() {
  if (m_keepAlive != nullptr) m_keepAlive->Release();
  g_schedulerTaskCount.Lower();
}

bool CSchedulerTask::ReserveEntries() {
  try {
    TaskQueue queue;
    // Only a container can make a node, so one is inserted and extracted again; Enqueue later
    // overwrites the placeholder key 0.
    m_queueEntry = queue.extract(queue.emplace(0, this));
    RunningTasks running;
    m_runningEntry = running.extract(running.insert(this).first);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CSchedulerTask::Run() const {
  if (m_keepAlive != nullptr) m_keepAlive->AddRef();
  m_callback(m_context);
  // The members are still valid here, as RemoveTask only zeroes the period of a running task.
  if (m_keepAlive != nullptr) m_keepAlive->Release();
}
