// The wait machinery: WaitForSingleObject, WaitForMultipleObjects and the hand-over to waiters.

#include "platform/kernel/Waitable.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <type_traits>

#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace platform {

static_assert(std::is_trivially_destructible_v<ThreadState>, "used until the thread is gone");

ThreadState::ThreadState() : id(static_cast<DWORD>(syscall(SYS_gettid))) {}

namespace {

class ThreadEnd {
 public:
  explicit ThreadEnd(ThreadState& state) : state_(state) {}
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;
  ~ThreadEnd() { AbandonOwnedMutexes(state_); }

 private:
  ThreadState& state_;
};

// Holds the locks of a wait's distinct objects, taken in address order.
class AllLocks {
 public:
  explicit AllLocks(const WaitBlock& block) : block_(block) {
    for (DWORD i = 0; i < block_.lockedCount; ++i) block_.locked[i]->Lock().lock();
  }
  ~AllLocks() {
    for (DWORD i = block_.lockedCount; i-- > 0;) block_.locked[i]->Lock().unlock();
  }
  AllLocks(const AllLocks&) = delete;
  AllLocks& operator=(const AllLocks&) = delete;

 private:
  const WaitBlock& block_;
};

}  // namespace

ThreadState& CurrentThreadState() {
  thread_local ThreadState state;
  thread_local ThreadEnd end(state);
  return state;
}

class WaitEngine {
 public:
  // Whether the wait can be satisfied now; the locks of all its objects held.
  static bool Satisfiable(const WaitBlock& block) {
    for (DWORD i = 0; i < block.count; ++i) {
      const bool signaled = block.objects[i]->IsSignaledFor(*block.thread);
      if (signaled && !block.waitAll) return true;
      if (!signaled && block.waitAll) return false;
    }
    return block.waitAll;
  }

  // Acquires what a satisfiable wait takes and answers its result; the locks of all its objects held.
  static DWORD Take(WaitBlock& block) {
    if (!block.waitAll) {
      DWORD i = 0;
      while (!block.objects[i]->IsSignaledFor(*block.thread)) ++i;
      return (block.objects[i]->Acquire(*block.thread) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
    }
    DWORD result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < block.count; ++i) {
      if (block.objects[i]->Acquire(*block.thread) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
    }
    return result;
  }

  static bool Claim(WaitBlock& block) {
    DWORD expected = WaitBlock::kPending;
    return block.state.compare_exchange_strong(expected, WaitBlock::kClaimed, std::memory_order_acq_rel);
  }

  // All locks held.
  static void Register(WaitBlock& block) {
    for (DWORD i = 0; i < block.lockedCount; ++i) block.locked[i]->waiters_.push_back(&block);
  }
  static void Unregister(WaitBlock& block) {
    for (DWORD i = 0; i < block.lockedCount; ++i) Forget(*block.locked[i], block);
  }
  static void Forget(Waitable& object, WaitBlock& block) {
    std::vector<WaitBlock*>& waiters = object.waiters_;
    waiters.erase(std::remove(waiters.begin(), waiters.end(), &block), waiters.end());
  }

  static void AskRetry(WaitBlock& block) { Post(block, WaitBlock::kRetryAsked); }

  // The post is the signaller's last touch of the block, which lives on the waiter's stack: once the
  // waiter sees it, it may return. Waking the word's address after that is harmless (a futex user
  // that waits there later takes it for a spurious wake-up).
  static void Post(WaitBlock& block, std::uint32_t event) {
    std::uint32_t* const word = Word(block);
    block.events.fetch_or(event, std::memory_order_release);
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

  static std::uint32_t* Word(WaitBlock& block) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free);
    return reinterpret_cast<std::uint32_t*>(&block.events);
  }

  // Sleeps while the block's events are seen, until a post or the deadline (on the steady clock;
  // none: no deadline). false when the deadline passed.
  static bool Sleep(WaitBlock& block, std::uint32_t seen, const timespec* deadline) {
    const long done = syscall(SYS_futex, Word(block), FUTEX_WAIT_BITSET_PRIVATE, seen, deadline, nullptr,
                              FUTEX_BITSET_MATCH_ANY);
    return done == 0 || errno != ETIMEDOUT;
  }

  // Waits for the posted result, which a claimer is about to post.
  static DWORD AwaitResult(WaitBlock& block) {
    for (;;) {
      const std::uint32_t events = block.events.load(std::memory_order_acquire);
      if ((events & WaitBlock::kResultPosted) != 0) return block.result;
      Sleep(block, events, nullptr);
    }
  }

  // A wait-any needs only the signalled object. Its result names the object's first index.
  static DWORD HandOverAny(Waitable& object, WaitBlock& block) {
    if (!object.IsSignaledFor(*block.thread) || !Claim(block)) return WaitBlock::kPending;
    DWORD i = 0;
    while (block.objects[i] != &object) ++i;
    return (object.Acquire(*block.thread) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
  }

  // A wait-all needs every object's lock; the signaller holds its own and only tries the others, so
  // it never waits out of address order. When one is busy, the waiter decides for itself.
  static DWORD HandOverAll(Waitable& object, WaitBlock& block) {
    std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> taken;
    DWORD takenCount = 0;
    bool busy = false;
    for (DWORD i = 0; i < block.lockedCount && !busy; ++i) {
      Waitable* other = block.locked[i];
      if (other == &object) continue;
      if (other->Lock().try_lock()) {
        taken[takenCount++] = other;
      } else {
        busy = true;
      }
    }
    DWORD result = WaitBlock::kPending;
    if (!busy && Satisfiable(block) && Claim(block)) result = Take(block);
    while (takenCount > 0) taken[--takenCount]->Lock().unlock();
    if (busy) AskRetry(block);
    return result;
  }

  static void SatisfyWaiters(Waitable& object, PendingPosts& posts) {
    std::vector<WaitBlock*>& waiters = object.waiters_;
    std::size_t i = 0;
    while (i < waiters.size()) {
      WaitBlock& block = *waiters[i];
      // A block that is claimed or timed out no longer counts; its waiter forgets it.
      const DWORD result = block.state.load(std::memory_order_acquire) != WaitBlock::kPending ? WaitBlock::kPending
                           : block.waitAll ? HandOverAll(object, block)
                                           : HandOverAny(object, block);
      if (result == WaitBlock::kPending) {
        ++i;
        continue;
      }
      waiters.erase(waiters.begin() + static_cast<std::ptrdiff_t>(i));
      block.result = result;
      posts.Add(block);
    }
  }

  static DWORD Wait(WaitBlock& block, ULONGLONG nanoseconds) {
    {
      AllLocks locks(block);
      if (Satisfiable(block)) return Take(block);
      if (nanoseconds == 0) return WAIT_TIMEOUT;
      Register(block);
    }
    const bool forever = nanoseconds == kWaitForever;
    const timespec deadline = forever ? timespec{} : DeadlineAfter(nanoseconds);
    for (;;) {
      const std::uint32_t events = block.events.load(std::memory_order_acquire);
      if ((events & WaitBlock::kResultPosted) != 0) {
        // The signaller took a single object's block out of that object's list already.
        if (block.lockedCount > 1) Withdraw(block);
        return block.result;
      }
      if ((events & WaitBlock::kRetryAsked) != 0) {
        block.events.fetch_and(~WaitBlock::kRetryAsked, std::memory_order_acq_rel);
        // Asked to decide a wait-all under all its objects' locks.
        AllLocks locks(block);
        if (Satisfiable(block) && Claim(block)) {
          const DWORD result = Take(block);
          Unregister(block);
          return result;
        }
        continue;
      }
      if (!Sleep(block, events, forever ? nullptr : &deadline)) break;
    }
    // Timed out, unless claimed as the time ran out: then the result is on its way.
    DWORD expected = WaitBlock::kPending;
    const DWORD result = block.state.compare_exchange_strong(expected, WAIT_TIMEOUT, std::memory_order_acq_rel)
                             ? WAIT_TIMEOUT
                             : AwaitResult(block);
    Withdraw(block);
    return result;
  }

  // The time on the steady clock that the futex waits on, nanoseconds from now.
  static timespec DeadlineAfter(ULONGLONG nanoseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const ULONGLONG total = static_cast<ULONGLONG>(now.tv_nsec) + nanoseconds % 1000000000;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(nanoseconds / 1000000000 + total / 1000000000);
    deadline.tv_nsec = static_cast<long>(total % 1000000000);
    return deadline;
  }

 private:
  static void Withdraw(WaitBlock& block) {
    AllLocks locks(block);
    Unregister(block);
  }
};

void Waitable::SatisfyWaiters(PendingPosts& posts) { WaitEngine::SatisfyWaiters(*this, posts); }

void PendingPosts::Add(WaitBlock& block) {
  (last_ != nullptr ? last_->nextPost : first_) = &block;
  last_ = &block;
}

PendingPosts::~PendingPosts() {
  while (first_ != nullptr) {
    WaitBlock& block = *first_;
    first_ = block.nextPost;  // read before the post, after which the block may be gone
    WaitEngine::Post(block, WaitBlock::kResultPosted);
  }
}

DWORD WaitForObjects(Waitable* const* objects, DWORD count, bool waitAll, ULONGLONG nanoseconds) {
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> locked;
  std::copy(objects, objects + count, locked.begin());
  std::sort(locked.begin(), locked.begin() + count);
  const auto end = std::unique(locked.begin(), locked.begin() + count);
  if (waitAll && end != locked.begin() + count) {
    // One object twice in a wait-all could never be acquired twice at once.
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }

  WaitBlock block;
  block.thread = &CurrentThreadState();
  block.objects = objects;
  block.count = count;
  block.locked = locked.data();
  block.lockedCount = static_cast<DWORD>(end - locked.begin());
  block.waitAll = waitAll;
  return WaitEngine::Wait(block, nanoseconds);
}

}  // namespace platform

namespace {

DWORD WaitForHandles(DWORD count, const HANDLE* handles, BOOL waitAll, ULONGLONG nanoseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::array<platform::KernelRef<platform::Waitable>, MAXIMUM_WAIT_OBJECTS> references;
  std::array<platform::Waitable*, MAXIMUM_WAIT_OBJECTS> objects{};
  for (DWORD i = 0; i < count; ++i) {
    references[i] = platform::ReferenceHandleAs<platform::Waitable>(handles[i]);
    if (!references[i]) return WAIT_FAILED;
    objects[i] = references[i].get();
  }
  return platform::WaitForObjects(objects.data(), count, waitAll != FALSE, nanoseconds);
}

ULONGLONG NanosecondsOf(DWORD milliseconds) {
  return milliseconds == INFINITE ? platform::kWaitForever : ULONGLONG{milliseconds} * 1000000;
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return WaitForHandles(count, handles, waitAll, NanosecondsOf(milliseconds));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForHandles(1, &handle, FALSE, NanosecondsOf(milliseconds));
}

DWORD WaitForSingleObjectNanoseconds(HANDLE handle, ULONGLONG nanoseconds) {
  // The no-limit value itself is still a limit here: about 584 years.
  const ULONGLONG limited = nanoseconds < platform::kWaitForever ? nanoseconds : platform::kWaitForever - 1;
  return WaitForHandles(1, &handle, FALSE, limited);
}
