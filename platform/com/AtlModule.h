#pragma once
// The process-wide module object: counts the locks that keep the server process alive.
//
// Every live object made through CComObject, every LockServer(TRUE) and every outstanding
// server-process reference holds one lock. When the count falls to 0 the module calls the
// handler given to SetLockCountZeroHandler, which is how the idle monitor learns that the
// process has no more users.

#include <atomic>
#include <mutex>

#include "platform/kernel/types.h"

class CAtlModule {
 public:
  using LockCountZeroHandler = void (*)(void* context);

  constexpr CAtlModule() = default;
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;

  LONG Lock();
  LONG Unlock();  // the handler runs on the calling thread, with no lock of the module held
  LONG GetLockCount() const { return lockCount_.load(std::memory_order_acquire); }

  // Replaces the handler; null removes it.
  void SetLockCountZeroHandler(LockCountZeroHandler handler, void* context);

 private:
  std::atomic<LONG> lockCount_{0};
  mutable std::mutex handlerLock_;
  LockCountZeroHandler handler_ = nullptr;
  void* handlerContext_ = nullptr;
};

// Constant-initialised, so objects built before main may already lock it.
extern CAtlModule* const _pAtlModule;
