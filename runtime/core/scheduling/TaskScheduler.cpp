#include "runtime/core/scheduling/TaskScheduler.h"

#include <new>

#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/scheduling/TaskHandleMap.h"

namespace {

// The queue key of a due argument: 0 (as soon as possible) for a null pointer or the null time.
ULONGLONG DueKey(const FILETIME* due) { return due != nullptr ? FileTimeValue(*due) : 0; }

// One period after a due time; saturates instead of wrapping into the past.
ULONGLONG NextDue(ULONGLONG due, DWORD period) {
  const ULONGLONG step = period * kFileTimeUnitsPerMs;
  return due > ~0ULL - step ? ~0ULL : due + step;
}

}  // namespace

CTaskScheduler::CTaskScheduler(DWORD workerCount, int workerPriority)
    : m_workerCount(workerCount), m_pool(this, workerCount, workerPriority) {}

CTaskScheduler::~CTaskScheduler() { Stop(); }

bool CTaskScheduler::Start() {
  if (!m_timer.Create()) return false;
  if (!m_pool.Create()) {
    m_timer.Close();
    return false;
  }
  {
    CWorkerPool::CLock lock(m_pool);
    m_runFlag = 1;
    m_timerThread = CreateThread(nullptr, 0, TimerThreadStart, this, 0, nullptr);
    if (m_timerThread != nullptr) {
      SetThreadPriority(m_timerThread, THREAD_PRIORITY_HIGHEST);
      return true;
    }
    m_runFlag = 0;
  }
  m_pool.Destroy();
  m_timer.Close();
  return false;
}

HRESULT CTaskScheduler::Stop() {
  // A worker would wait for its own callback to return: the stop would never end.
  if (IsCurrentThreadWorker()) return HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK);
  {
    CWorkerPool::CLock lock(m_pool);
    if (m_runFlag == 0) return S_OK;
    m_runFlag = 0;
    ArmTimer(0);
  }
  WaitForSingleObject(m_timerThread, INFINITE);
  CloseHandle(m_timerThread);
  m_timerThread = nullptr;
  m_pool.Destroy();

  // Nothing runs any more; the tasks still queued are destroyed without running, outside the
  // lock because releasing their keepAlive objects may call anywhere.
  TaskQueue doomed;
  {
    CWorkerPool::CLock lock(m_pool);
    m_timer.Close();
    doomed.swap(m_queue);
    for (const auto& entry : doomed) g_taskHandleMap.Remove(entry.second->m_handle);
  }
  for (const auto& entry : doomed) delete entry.second;
  return S_OK;
}

BOOL CTaskScheduler::AddTimedCallback(TaskCallback callback, void* context, const FILETIME* due, DWORD period,
                                      DWORD* handle, IUnknown* keepAlive) {
  if (handle != nullptr) *handle = 0;
  if (callback == nullptr) return FALSE;
  const ULONGLONG key = DueKey(due);
  CSchedulerTask* task = new (std::nothrow)
      CSchedulerTask(this, callback, context, key != 0 ? key : GetCurrentFileTimeValue(), period, keepAlive);
  if (task == nullptr || !task->ReserveEntries()) {
    TrackOutOfMemory(E_OUTOFMEMORY);
    delete task;
    return FALSE;
  }
  {
    CWorkerPool::CLock lock(m_pool);
    // A stopped scheduler would never run the task nor release what it keeps alive.
    if (m_runFlag != 0) task->m_handle = g_taskHandleMap.NewHandle(task);
    if (task->m_handle != 0) {
      Enqueue(task, key);
      if (handle != nullptr) *handle = task->m_handle;
      return TRUE;
    }
  }
  delete task;
  return FALSE;
}

BOOL CTaskScheduler::RemoveTask(DWORD handle) {
  CSchedulerTask* doomed = nullptr;
  {
    CWorkerPool::CLock lock(m_pool);
    CSchedulerTask* task = FindOwnTask(handle);
    if (task == nullptr) return FALSE;
    if (!task->IsQueued()) {
      task->m_period = 0;  // ends after its current run
      return TRUE;
    }
    const bool wasFirst = task->m_queuePosition == m_queue.begin();
    Dequeue(task);
    g_taskHandleMap.Remove(handle);
    if (wasFirst) RearmFirst();
    doomed = task;
  }
  delete doomed;  // releases keepAlive outside the lock
  return TRUE;
}

BOOL CTaskScheduler::ChangeTask(DWORD handle, const FILETIME* due, DWORD period) {
  CWorkerPool::CLock lock(m_pool);
  CSchedulerTask* task = FindOwnTask(handle);
  if (task == nullptr) return FALSE;
  task->m_period = period;
  if (!task->IsQueued()) return FALSE;
  const ULONGLONG key = DueKey(due);
  task->m_due = key != 0 ? key : GetCurrentFileTimeValue();
  const bool wasFirst = task->m_queuePosition == m_queue.begin();
  Dequeue(task);
  Enqueue(task, key);
  if (wasFirst && task->m_queuePosition != m_queue.begin()) RearmFirst();
  return TRUE;
}

DWORD CTaskScheduler::GetScheduledCount() {
  CWorkerPool::CLock lock(m_pool);
  return static_cast<DWORD>(m_queue.size());
}

DWORD CTaskScheduler::GetRunningCount() const { return m_runningCount.load(std::memory_order_relaxed); }

DWORD CTaskScheduler::GetCompletedCount() const { return m_completedCount.load(std::memory_order_relaxed); }

DWORD WINAPI CTaskScheduler::TimerThreadStart(LPVOID parameter) {
  SetThreadDescription(GetCurrentThread(), L"quarnel-timer");
  static_cast<CTaskScheduler*>(parameter)->TimerLoop();
  return 0;
}

void CTaskScheduler::TimerLoop() {
  // The flag is checked before every wait too: a dispatch may re-arm the timer after Stop armed it.
  while (m_runFlag != 0) {
    if (m_timer.Wait(INFINITE) == kClockJumped) Rebase();
    if (m_runFlag == 0) break;
    Dispatch();
  }
}

void CTaskScheduler::Dispatch() {
  CSchedulerTask* task = nullptr;
  {
    CWorkerPool::CLock lock(m_pool);
    if (!m_queue.empty() && m_queue.begin()->first <= GetCurrentFileTimeValue()) {
      task = m_queue.begin()->second;
      Dequeue(task);
      m_running.insert(std::move(task->m_runningEntry));
      ++m_runningCount;
    }
  }
  // Blocks while every worker is busy; due tasks wait in the queue meanwhile.
  if (task != nullptr && !m_pool.Dispatch(task)) {
    CWorkerPool::CLock lock(m_pool);
    task->m_runningEntry = m_running.extract(task);
    --m_runningCount;
    Enqueue(task, task->m_queueEntry.key());
  }
  CWorkerPool::CLock lock(m_pool);
  if (!m_queue.empty()) ArmTimer(m_queue.begin()->first);
}

void CTaskScheduler::Rebase() {
  CWorkerPool::CLock lock(m_pool);
  // Every queued task becomes due now, in the order of its handle; the entries move without
  // allocating.
  TaskQueue byHandle;
  while (!m_queue.empty()) {
    TaskQueue::node_type entry = m_queue.extract(m_queue.begin());
    entry.key() = entry.mapped()->m_handle;
    byHandle.insert(std::move(entry));
  }
  const ULONGLONG now = GetCurrentFileTimeValue();
  while (!byHandle.empty()) {
    CSchedulerTask* task = byHandle.begin()->second;
    task->m_queueEntry = byHandle.extract(byHandle.begin());
    task->m_due = now;
    Enqueue(task, 0);
  }
  for (CSchedulerTask* task : m_running) task->m_due = now;
}

void CTaskScheduler::OnTaskFinished(CSchedulerTask* task) {
  CSchedulerTask* doomed = nullptr;
  {
    CWorkerPool::CLock lock(m_pool);
    ++m_completedCount;
    --m_runningCount;
    task->m_runningEntry = m_running.extract(task);
    if (task->m_period == 0) {
      g_taskHandleMap.Remove(task->m_handle);
      doomed = task;
    } else {
      task->m_due = NextDue(task->m_due, task->m_period);
      Enqueue(task, task->m_due);
    }
  }
  delete doomed;
}

// Handles are unique across the schedulers; a task of another one found here would be taken out
// of a queue that does not hold it.
CSchedulerTask* CTaskScheduler::FindOwnTask(DWORD handle) const {
  CSchedulerTask* task = g_taskHandleMap.Find(handle);
  return task != nullptr && task->Owner() == this ? task : nullptr;
}

void CTaskScheduler::Enqueue(CSchedulerTask* task, ULONGLONG key) {
  task->m_queueEntry.key() = key;
  task->m_queuePosition = m_queue.insert(std::move(task->m_queueEntry));
  if (task->m_queuePosition == m_queue.begin()) ArmTimer(key);
}

void CTaskScheduler::Dequeue(CSchedulerTask* task) { task->m_queueEntry = m_queue.extract(task->m_queuePosition); }

void CTaskScheduler::ArmTimer(ULONGLONG key) {
  // Once stopping, every arming wakes the timer thread at once, so that nothing delays its end.
  m_timer.Arm(FileTimeFromValue(m_runFlag != 0 ? key : 0));
}

void CTaskScheduler::RearmFirst() {
  if (m_queue.empty() && m_runFlag != 0) {
    m_timer.Signal();
  } else {
    ArmTimer(m_queue.empty() ? 0 : m_queue.begin()->first);
  }
}

HRESULT CreateTaskScheduler(CTaskScheduler** scheduler, DWORD workerCount) {
  if (scheduler == nullptr) return E_POINTER;
  *scheduler = nullptr;
  CTaskScheduler* made = new (std::nothrow) CTaskScheduler(workerCount, THREAD_PRIORITY_NORMAL);
  if (made == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  if (!made->Start()) {
    delete made;
    return OPC_E_NOTSUPPORTED;
  }
  *scheduler = made;
  return S_OK;
}

HRESULT DestroyTaskScheduler(CTaskScheduler* scheduler) {
  if (scheduler == nullptr) return S_OK;
  const HRESULT hr = scheduler->Stop();
  if (FAILED(hr)) return hr;
  delete scheduler;
  return S_OK;
}
