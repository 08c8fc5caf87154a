#pragma once
// One worker thread of a scheduler's pool: runs the callbacks handed to it, one at a time.
//
// Commands pass through a one-place mailbox of two semaphores: mailboxFree (the worker can take a
// command) and work (a command is waiting). The worker joins the multithreaded apartment for its
// whole life.

#include "runtime/core/util/SemaphoreHandle.h"

class CSchedulerTask;
class CWorkerPool;

class CWorkerThread {
 public:
  explicit CWorkerThread(CWorkerPool* pool);
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Creates the mailbox and starts the thread at the given priority; false on failure (nothing
  // is left running then).
  bool Start(int priority);

  // Hands a task to the worker (which the pool has taken from its free set).
  void PostRun(CSchedulerTask* task);
  // Tells the worker to end once its current callback and completion are done.
  void PostQuit();
  // Waits for the thread to end and closes the worker's handles; after PostQuit only.
  void Join();

  // The pool whose worker the calling thread is, or null.
  static const CWorkerPool* CurrentPool();

 private:
  enum : DWORD { kCommandNone = 0, kCommandQuit = 1, kCommandRun = 2 };

  static DWORD WINAPI ThreadStart(LPVOID parameter);
  void Loop();
  void Post(DWORD command, CSchedulerTask* task);

  CWorkerPool* const m_pool;
  HANDLE m_thread = nullptr;
  CSemaphoreHandle m_mailboxFree;
  CSemaphoreHandle m_work;
  // Written by the poster after taking mailboxFree, read by the worker after taking work.
  DWORD m_command = kCommandNone;
  CSchedulerTask* m_task = nullptr;
};
