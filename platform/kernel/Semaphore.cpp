// Semaphores: a count between 0 and a maximum; each satisfied wait takes one.

#include <mutex>

#include "platform/kernel/Waitable.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace platform {
namespace {

// Keeps a count under the lock of its Waitable base. ReleaseSemaphore adds to it through Post,
// which then lets SatisfyWaiters serve waiting threads, and a satisfied wait takes one back in
// Acquire. The creation checks and the test in Post keep the count from passing the maximum.
class Semaphore final : public Waitable {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

  bool IsSignaledFor(const ThreadState&) const override { return count_ > 0; }
  bool Acquire(ThreadState&) override {
    // Relies on IsSignaledFor having been true under the same lock, or the count would fall below
    // 0.
    --count_;
    return false;
  }

  // A release beyond the maximum changes nothing.
  bool Post(LONG releaseCount, LONG& previous) {
    PendingPosts posts;
    std::lock_guard lock(Lock());
    previous = count_;
    // Subtracting cannot overflow, since count_ lies between 0 and maximum_, while adding first
    // could. With maximum 10 and count 8, a release of 3 is refused and 2 is accepted.
    if (releaseCount > maximum_ - count_) return false;
    count_ += releaseCount;
    SatisfyWaiters(posts);
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

HANDLE CreateSemaphoreObject(LONG initialCount, LONG maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return InsertHandle(new Semaphore(initialCount, maximumCount));
}

}  // namespace
}  // namespace platform

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR) {
  return platform::CreateSemaphoreObject(initialCount, maximumCount);
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR) {
  return platform::CreateSemaphoreObject(initialCount, maximumCount);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto object = platform::ReferenceHandleAs<platform::Semaphore>(semaphore);
  if (!object) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG previous = 0;
  if (!object->Post(releaseCount, previous)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  // Written only after a successful release.
  if (previousCount != nullptr) *previousCount = previous;
  return TRUE;
}
