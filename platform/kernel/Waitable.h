#pragma once
// Internal to the kernel layer: the wait machinery shared by events, semaphores, mutexes and threads.
//
// One process-wide lock guards the state of every waitable object and the lists of waiting threads.
// A thread that cannot be satisfied at once registers a WaitBlock on each object it waits for and
// sleeps on the block's own condition variable. Whoever makes an object signalled hands it over to
// the waiters registered on it, first come first served, acquiring on the waiter's behalf; so a
// wait-all takes all its objects in one step under the lock or none of them.
// Lock order: the wait lock, then a WaitBlock's wakeLock.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/kernel/handle.h"

namespace platform {

class Mutex;
class ThreadObject;

// Per-thread kernel state: identity for mutex ownership and the list of mutexes the thread owns.
// Trivially destructible, so it stays usable by code that runs late in a thread's (or the
// process's) end; the mutexes still owned are abandoned when the thread's other thread-local
// objects are destroyed.
struct ThreadState {
  DWORD id = 0;
  Mutex* ownedMutexes = nullptr;  // intrusive list through Mutex; guarded by the wait lock
  ThreadObject* object = nullptr;  // the thread's handle object when CreateThread started it
  std::atomic<int> priority{0};    // the priority of a thread that CreateThread did not start
  ThreadState();
};

ThreadState& CurrentThreadState();

class Waitable;

struct WaitBlock {
  static constexpr DWORD kPending = 0xFFFFFFFEu;
  ThreadState* thread = nullptr;
  Waitable* const* objects = nullptr;
  DWORD count = 0;
  bool waitAll = false;
  // Written under the wait lock and wakeLock; the waiter sleeps on wakeLock alone, so waking it
  // does not make it queue for the wait lock.
  DWORD result = kPending;
  std::mutex wakeLock;
  std::condition_variable wake;
};

class Waitable : public KernelObject {
 public:
  // Both are called with the wait lock held.
  virtual bool IsSignaledFor(const ThreadState& thread) const = 0;
  // Takes the object for the thread (resets an auto-reset event, counts a semaphore down, owns a
  // mutex); true when the object was a mutex abandoned by its previous owner.
  virtual bool Acquire(ThreadState& thread) = 0;

  // Hands the object to its registered waiters while it can satisfy them; wait lock held.
  void SatisfyWaiters();

 private:
  friend class WaitEngine;
  std::vector<WaitBlock*> waiters_;
};

// The one lock of the wait machinery.
std::mutex& WaitLock();

// Waits for objects that the caller holds references to; answers as WaitForMultipleObjects.
DWORD WaitForObjects(Waitable* const* objects, DWORD count, bool waitAll, DWORD milliseconds);

// Releases the mutexes a thread still owns as abandoned; wait lock held.
void AbandonOwnedMutexes(ThreadState& thread);

}  // namespace platform
