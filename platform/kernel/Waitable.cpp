// The wait machinery: WaitForSingleObject, WaitForMultipleObjects and the hand-over to waiters.

#include "platform/kernel/Waitable.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <type_traits>

#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace platform {

std::mutex& WaitLock() {
  // Never destroyed: threads may still end (and abandon mutexes) during static destruction.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

static_assert(std::is_trivially_destructible_v<ThreadState>, "used until the thread is gone");

ThreadState::ThreadState() : id(static_cast<DWORD>(syscall(SYS_gettid))) {}

namespace {

class ThreadEnd {
 public:
  explicit ThreadEnd(ThreadState& state) : state_(state) {}
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;
  ~ThreadEnd() {
    std::lock_guard lock(WaitLock());
    AbandonOwnedMutexes(state_);
  }

 private:
  ThreadState& state_;
};

}  // namespace

ThreadState& CurrentThreadState() {
  thread_local ThreadState state;
  thread_local ThreadEnd end(state);
  return state;
}

class WaitEngine {
 public:
  // The wait's result when it can be satisfied now (objects acquired), else kPending.
  static DWORD TrySatisfy(WaitBlock& block) {
    if (!block.waitAll) {
      for (DWORD i = 0; i < block.count; ++i) {
        if (block.objects[i]->IsSignaledFor(*block.thread)) {
          return (block.objects[i]->Acquire(*block.thread) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
      }
      return WaitBlock::kPending;
    }
    for (DWORD i = 0; i < block.count; ++i) {
      if (!block.objects[i]->IsSignaledFor(*block.thread)) return WaitBlock::kPending;
    }
    DWORD result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < block.count; ++i) {
      if (block.objects[i]->Acquire(*block.thread) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
    }
    return result;
  }

  static void Register(WaitBlock& block) {
    for (DWORD i = 0; i < block.count; ++i) block.objects[i]->waiters_.push_back(&block);
  }

  static void Unregister(WaitBlock& block) {
    for (DWORD i = 0; i < block.count; ++i) {
      std::vector<WaitBlock*>& waiters = block.objects[i]->waiters_;
      waiters.erase(std::remove(waiters.begin(), waiters.end(), &block), waiters.end());
    }
  }

  static void SatisfyWaiters(Waitable& object) {
    std::size_t i = 0;
    while (i < object.waiters_.size()) {
      WaitBlock& block = *object.waiters_[i];
      const DWORD result = TrySatisfy(block);
      if (result == WaitBlock::kPending) {
        ++i;
        continue;
      }
      Unregister(block);  // takes the block out of this list too, so index i now names the next one
      std::lock_guard wakeLock(block.wakeLock);
      block.result = result;
      block.wake.notify_one();  // under wakeLock: the block lives on the waiter's stack
    }
  }
};

void Waitable::SatisfyWaiters() { WaitEngine::SatisfyWaiters(*this); }

DWORD WaitForObjects(Waitable* const* objects, DWORD count, bool waitAll, DWORD milliseconds) {
  WaitBlock block;
  block.thread = &CurrentThreadState();
  block.objects = objects;
  block.count = count;
  block.waitAll = waitAll;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(WaitLock());
  block.result = WaitEngine::TrySatisfy(block);
  if (block.result != WaitBlock::kPending) return block.result;
  if (milliseconds == 0) return WAIT_TIMEOUT;

  WaitEngine::Register(block);
  lock.unlock();
  {
    std::unique_lock wakeLock(block.wakeLock);
    const auto satisfied = [&] { return block.result != WaitBlock::kPending; };
    if (milliseconds == INFINITE) {
      block.wake.wait(wakeLock, satisfied);
      return block.result;
    }
    if (block.wake.wait_until(wakeLock, deadline, satisfied)) return block.result;
  }
  // Timed out, unless a hand-over came between the time-out and taking the wait lock.
  lock.lock();
  if (block.result == WaitBlock::kPending) {
    WaitEngine::Unregister(block);
    return WAIT_TIMEOUT;
  }
  return block.result;
}

}  // namespace platform

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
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
  if (waitAll) {
    // One object twice in a wait-all could never be acquired twice at once.
    std::array<platform::Waitable*, MAXIMUM_WAIT_OBJECTS> sorted = objects;
    std::sort(sorted.begin(), sorted.begin() + count);
    if (std::adjacent_find(sorted.begin(), sorted.begin() + count) != sorted.begin() + count) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  return platform::WaitForObjects(objects.data(), count, waitAll != FALSE, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
