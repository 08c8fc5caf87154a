#pragma once
// Internal to the kernel layer: the wait machinery shared by events, semaphores, mutexes and threads.
//
// Every waitable object has its own lock over its state and its list of waiting threads, so waits on
// unrelated objects never meet. A thread that cannot be satisfied at once registers a WaitBlock on
// each object it waits for and sleeps on the block's futex word. Whoever makes an object signalled
// hands it over to the waiters registered on it, first come first served, acquiring on the waiter's
// behalf, and posts the result once the object's lock is released; a block is claimed once
// (compare-and-swap on its state), so a wait-any takes one object only.
//
// A wait-all takes all its objects in one step or none of them: it is decided only while the locks of
// all its objects are held. A waiter takes them in address order. A signaller, which already holds its
// own object's lock, only tries the others; when one is busy it asks the waiter to decide for itself
// (a retry), which the waiter does under all the locks in order.
// Lock order: object locks in address order. Sleeping and waking take no lock, so a woken waiter
// never queues behind the thread that woke it.

#include <atomic>
#include <cstdint>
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
  // Events posted to the waiter, its futex word: the result is in (written before the post), or a
  // retry is asked.
  static constexpr std::uint32_t kResultPosted = 1;
  static constexpr std::uint32_t kRetryAsked = 2;
  DWORD result = kPending;
  std::atomic<std::uint32_t> events{0};
  WaitBlock* nextPost = nullptr;  // in the claimer's PendingPosts
};

// Results handed over under an object's lock, posted to their waiters when this goes, after the lock
// is released: a woken waiter then never finds the lock still held by the thread that woke it.
// Declare it before the lock guard.
class PendingPosts {
 public:
  PendingPosts() = default;
  PendingPosts(const PendingPosts&) = delete;
  PendingPosts& operator=(const PendingPosts&) = delete;
  ~PendingPosts();
  void Add(WaitBlock& block);

 private:
  WaitBlock* first_ = nullptr;
  WaitBlock* last_ = nullptr;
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
  void SatisfyWaiters(PendingPosts& posts);

 private:
  friend class WaitEngine;
  std::mutex lock_;
  std::vector<WaitBlock*> waiters_;  // guarded by lock_
};

// Waits for objects that the caller holds references to; answers as WaitForMultipleObjects.
// A time-out in nanoseconds; kWaitForever for none.
inline constexpr ULONGLONG kWaitForever = ~0ULL;
DWORD WaitForObjects(Waitable* const* objects, DWORD count, bool waitAll, ULONGLONG nanoseconds);

// Releases the mutexes a thread still owns as abandoned; called by the thread itself (or for it
// once it has ended), holding no object lock.
void AbandonOwnedMutexes(ThreadState& thread);

}  // namespace platform
