// Mutexes: owned by one thread at a time, recursively; abandoned when the owner ends holding it.

#include <mutex>

#include "platform/kernel/Waitable.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace platform {

class Mutex final : public Waitable {
 public:
  bool IsSignaledFor(const ThreadState& thread) const override { return owner_ == nullptr || owner_ == &thread; }

  bool Acquire(ThreadState& thread) override {
    if (owner_ == &thread) {
      ++recursion_;
      return false;
    }
    // An owned mutex holds a reference, so it outlives its handles while a thread owns it.
    AddRef();
    owner_ = &thread;
    recursion_ = 1;
    next_ = thread.ownedMutexes;
    thread.ownedMutexes = this;
    const bool abandoned = abandoned_;
    abandoned_ = false;
    return abandoned;
  }

  bool ReleaseBy(ThreadState& thread) {
    {
      PendingPosts posts;
      std::lock_guard lock(Lock());
      if (owner_ != &thread) return false;
      if (--recursion_ != 0) return true;
      Disown(false, posts);
    }
    Release();
    return true;
  }

  // The mutex's lock held. Drops the ownership; the caller drops the reference that came with it
  // once the lock is released, as it may be the last.
  void Disown(bool abandoned, PendingPosts& posts) {
    Mutex** link = &owner_->ownedMutexes;
    while (*link != this) link = &(*link)->next_;
    *link = next_;
    next_ = nullptr;
    owner_ = nullptr;
    recursion_ = 0;
    abandoned_ = abandoned;
    SatisfyWaiters(posts);
  }

 private:
  ThreadState* owner_ = nullptr;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
  Mutex* next_ = nullptr;  // the owner's next owned mutex
};

void AbandonOwnedMutexes(ThreadState& thread) {
  while (Mutex* mutex = thread.ownedMutexes) {
    {
      PendingPosts posts;
      std::lock_guard lock(mutex->Lock());
      mutex->Disown(true, posts);
    }
    mutex->Release();
  }
}

}  // namespace platform

namespace {

HANDLE CreateMutexObject(BOOL initialOwner) {
  auto* mutex = new platform::Mutex;
  if (initialOwner) {
    std::lock_guard lock(mutex->Lock());
    mutex->Acquire(platform::CurrentThreadState());
  }
  return platform::InsertHandle(mutex);
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR) { return CreateMutexObject(initialOwner); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR) { return CreateMutexObject(initialOwner); }

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = platform::ReferenceHandleAs<platform::Mutex>(mutex);
  if (!object) return FALSE;
  if (!object->ReleaseBy(platform::CurrentThreadState())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
