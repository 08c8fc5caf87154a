/*
 * Hands scheduler tasks to a fixed set of threads and takes the threads back when their callbacks
 * return. A worker moves from m_free to m_busy in Dispatch and back in OnWorkerDone, both under
 * the pool mutex, while the semaphore follows the size of m_free. Create has to succeed before
 * Dispatch is called, because the wait there needs both kernel objects.
 */
#include "runtime/core/scheduling/WorkerPool.h"

#include <algorithm>
#include <limits>
#include <new>

#include "runtime/core/scheduling/TaskScheduler.h"
#include "runtime/core/scheduling/WorkerThread.h"

namespace {

// The worker must be in from, as erasing the end iterator is undefined.
void MoveWorker(std::vector<CWorkerThread*>& from, std::vector<CWorkerThread*>& to, CWorkerThread* worker) {
  from.erase(std::find(from.begin(), from.end(), worker));
  to.push_back(worker);
}

}  // namespace

CWorkerPool::CWorkerPool(CTaskScheduler* scheduler, DWORD workerCount, int workerPriority)
    : m_scheduler(scheduler), m_workerCount(workerCount), m_workerPriority(workerPriority) {}

CWorkerPool::~CWorkerPool() {
  Destroy();
  if (!m_mutex.IsNull()) m_mutex.Close();
}

bool CWorkerPool::Create() {
  if (m_workerCount == 0 || m_workerCount > static_cast<DWORD>(std::numeric_limits<LONG>::max())) return false;
  if (m_mutex.IsNull() && !m_mutex.Create(FALSE)) return false;
  try {
    m_workers.reserve(m_workerCount);
    m_free.reserve(m_workerCount);
    m_busy.reserve(m_workerCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (DWORD index = 0; index < m_workerCount; ++index) {
    CWorkerThread* worker = new (std::nothrow) CWorkerThread(this);
    if (worker == nullptr || !worker->Start(m_workerPriority)) {
      delete worker;
      Destroy();
      return false;
    }
    m_workers.push_back(worker);
    m_free.push_back(worker);
  }
  const LONG count = static_cast<LONG>(m_workerCount);
  if (!m_freeWorkers.Create(count, count)) {
    Destroy();
    return false;
  }
  return true;
}

void CWorkerPool::Destroy() {
  // All quit commands go out first, so the workers finish their callbacks side by side.
  for (CWorkerThread* worker : m_workers) worker->PostQuit();
  // The mutex is not held while joining: a worker finishing its callback needs it in OnWorkerDone
  // and could never end.
  for (CWorkerThread* worker : m_workers) {
    worker->Join();
    delete worker;
  }
  {
    CLock lock(*this);
    m_workers.clear();
    m_free.clear();
    m_busy.clear();
  }
  if (!m_freeWorkers.IsNull()) m_freeWorkers.Close();
}

bool CWorkerPool::Dispatch(CSchedulerTask* task) {
  const HANDLE objects[2] = {m_mutex.Get(), m_freeWorkers.Get()};
  const DWORD result = WaitForMultipleObjects(2, objects, TRUE, INFINITE);
  // A wait-all reports success anywhere in the two-object range; an abandoned mutex also counts,
  // since the caller owns it all the same.
  if (result > WAIT_OBJECT_0 + 1 && (result < WAIT_ABANDONED_0 || result > WAIT_ABANDONED_0 + 1)) return false;
  CWorkerThread* worker = m_free.back();
  MoveWorker(m_free, m_busy, worker);
  m_mutex.Release();
  worker->PostRun(task);
  return true;
}

void CWorkerPool::OnWorkerDone(CWorkerThread* worker, CSchedulerTask* task) {
  {
    CLock lock(*this);
    MoveWorker(m_busy, m_free, worker);
  }
  // Released only after the move, so a waiter that gets the count finds a worker in m_free.
  m_freeWorkers.Release(1);
  m_scheduler->OnTaskFinished(task);
}

bool CWorkerPool::IsCurrentThreadWorker() const { return CWorkerThread::CurrentPool() == this; }
