// Events: manual-reset events wake every waiter, automatic-reset events exactly one.

#include <mutex>

#include "platform/kernel/Waitable.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace platform {
namespace {

// Keeps one signaled flag under the lock of its Waitable base. SetEvent raises the flag and lets
// SatisfyWaiters serve the threads already waiting, and ResetEvent clears it. Names and security
// attributes are ignored, so two creates with the same name give two separate events.
class Event final : public Waitable {
 public:
  Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}

  bool IsSignaledFor(const ThreadState&) const override { return signaled_; }
  bool Acquire(ThreadState&) override {
    // A satisfied wait uses up an automatic-reset signal here; a manual-reset event stays signaled
    // until Reset. The false result means not abandoned, as an event has no owner.
    if (!manualReset_) signaled_ = false;
    return false;
  }

  void Set() {
    // Declared before the lock guard, so it is destroyed after the lock is released.
    PendingPosts posts;
    std::lock_guard lock(Lock());
    signaled_ = true;
    SatisfyWaiters(posts);
  }
  void Reset() {
    std::lock_guard lock(Lock());
    signaled_ = false;
  }

 private:
  const bool manualReset_;
  bool signaled_;
};

HANDLE CreateEventObject(BOOL manualReset, BOOL initialState) {
  return InsertHandle(new Event(manualReset != FALSE, initialState != FALSE));
}

}  // namespace
}  // namespace platform

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  return platform::CreateEventObject(manualReset, initialState);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return platform::CreateEventObject(manualReset, initialState);
}

BOOL SetEvent(HANDLE event) {
  auto object = platform::ReferenceHandleAs<platform::Event>(event);
  if (!object) return FALSE;
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = platform::ReferenceHandleAs<platform::Event>(event);
  if (!object) return FALSE;
  object->Reset();
  return TRUE;
}
