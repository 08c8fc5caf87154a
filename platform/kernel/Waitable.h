#pragma once
// Internal to the kernel layer: the wait machinery shared by events, semaphores, mutexes and threads.
//
// Every waitable object has its own lock over its state and its list of waiting threads, so waits on
// unrelated objects never meet. A thread that cannot be satisfied at once registers a WaitBlock on
// each object it waits for and sleeps on the block's own condition variable. Whoever makes an object
// signalled hands it over to the waiters registered on it, first come first served, acquiring on the
// waiter's behalf; a block is claimed once (compare-and-swap on its state), so a wait-any takes one
// object only.
//
// A wait-all takes all its objects in one step or none of them: it is decided only while the locks of
// all its objects are held. A waiter takes them in address order. A signaller, which already holds its
// own object's lock, only tries the others; when one is busy it asks the waiter to decide for itself
// (a retry), which the waiter does under all the locks in order.
// Lock order: object locks in address order, then a WaitBlock's wakeLock.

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
  // Intrusive list through Mutex. Changed by the thread itself, or on its behalf by a hand-over
  // while it sleeps in a wait, so one thread at a time touches it.
  Mutex* ownedMutexes = nullptr;
  ThreadObject* object = nullptr;  // the thread's handle object when CreateThread started it
  std::atomic<int> priority{0};    // the priority of a thread that CreateThread did not start
  ThreadState();
};

ThreadState& CurrentThreadState();

class Waitable;

struct WaitBlock {
  // States before the result: pending until someone claims the block; a claimer then acquires and
  // publishes the result. The waiter cancels a pending block when its time is up.
  static constexpr DWORD kPending = 0xFFFFFFFEu;
  static constexpr DWORD kClaimed = 0xFFFFFFFDu;
  ThreadState* thread = nullptr;
  Waitable* const* objects = nullptr;
  DWORD count = 0;
  Waitable* const* locked = nullptr;  // the distinct objects in address order
  DWORD lockedCount = 0;
  bool waitAll = false;
  std::atomic<DWORD> state{kPending};
  // Written under wakeLock; the waiter sleeps on wakeLock alone, so waking it does not make it
  // queue for an object lock.
  DWORD result = kPending;
  bool retry = false;
  std::mutex wakeLock;
  std::condition_variable wake;
};

class Waitable : public KernelObject {
 public:
  // Both are called with the object's lock held.
  virtual bool IsSignaledFor(const ThreadState& thread) const = 0;
  // Takes the object for the thread (resets an auto-reset event, counts a semaphore down, owns a
  // mutex); true when the object was a mutex abandoned by its previous owner.
  virtual bool Acquire(ThreadState& thread) = 0;

  std::mutex& Lock() { return lock_; }

  // Hands the object to its registered waiters while it can satisfy them; the object's lock held.
  void SatisfyWaiters();

 private:
  friend class WaitEngine;
  std::mutex lock_;
  std::vector<WaitBlock*> waiters_;  // guarded by lock_
};

// Waits for objects that the caller holds references to; answers as WaitForMultipleObjects.
DWORD WaitForObjects(Waitable* const* objects, DWORD count, bool waitAll, DWORD milliseconds);

// Releases the mutexes a thread still owns as abandoned; called by the thread itself (or for it
// once it has ended), holding no object lock.
void AbandonOwnedMutexes(ThreadState& thread);

}  // namespace platform
