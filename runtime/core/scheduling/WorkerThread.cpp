/*
 * Runs posted commands on a dedicated thread, one after another. Post fills the single command
 * slot and signals m_work; Loop empties the slot, signals m_mailboxFree and only then acts on the
 * command. So one further command can wait while a callback runs, and a quit posted behind a task
 * is obeyed after it. Start must succeed before anything is posted.
 */
#include "runtime/core/scheduling/WorkerThread.h"

#include "platform/com/objbase.h"
#include "runtime/core/scheduling/SchedulerTask.h"
#include "runtime/core/scheduling/WorkerPool.h"

namespace {

thread_local const CWorkerPool* t_currentPool = nullptr;

}  // namespace

CWorkerThread::CWorkerThread(CWorkerPool* pool) : m_pool(pool) {}

bool CWorkerThread::Start(int priority) {
  // The slot starts free (count 1) with no command waiting (count 0).
  if (m_mailboxFree.Create(1, 1) && m_work.CreateEmpty(1)) {
    m_thread = CreateThread(nullptr, 0, ThreadStart, this, 0, nullptr);
    if (m_thread != nullptr) {
      SetThreadPriority(m_thread, priority);
      return true;
    }
  }
  if (!m_mailboxFree.IsNull()) m_mailboxFree.Close();
  if (!m_work.IsNull()) m_work.Close();
  return false;
}

void CWorkerThread::PostRun(CSchedulerTask* task) { Post(kCommandRun, task); }

void CWorkerThread::PostQuit() { Post(kCommandQuit, nullptr); }

void CWorkerThread::Join() {
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
  m_mailboxFree.Close();
  m_work.Close();
}

const CWorkerPool* CWorkerThread::CurrentPool() { return t_currentPool; }

void CWorkerThread::Post(DWORD command, CSchedulerTask* task) {
  m_mailboxFree.Wait(INFINITE);
  m_command = command;
  m_task = task;
  m_work.Release(1);
}

DWORD WINAPI CWorkerThread::ThreadStart(LPVOID parameter) {
  static_cast<CWorkerThread*>(parameter)->Loop();
  return 0;
}

void CWorkerThread::Loop() {
  t_currentPool = m_pool;
  SetThreadDescription(GetCurrentThread(), L"quarnel-worker");
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    if (m_work.Wait(INFINITE) != WAIT_OBJECT_0) break;
    // Copied out before m_mailboxFree is released, because the next Post may then overwrite both
    // fields.
    const DWORD command = m_command;
    CSchedulerTask* task = m_task;
    m_command = kCommandNone;
    m_task = nullptr;
    // The next command may be posted while this one runs.
    m_mailboxFree.Release(1);
    if (command == kCommandQuit) break;
    if (command == kCommandRun) {
      task->Run();
      m_pool->OnWorkerDone(this, task);
    }
  }
  // A successful CoInitializeEx needs its matching call on the same thread; a failed one must not
  // be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  t_currentPool = nullptr;
}
