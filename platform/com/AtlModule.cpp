/*
 * Counts module locks atomically; the thread whose Unlock takes the count to 0 runs the handler
 * registered at that moment.
 */
#include "platform/com/AtlModule.h"

namespace {
constinit CAtlModule g_module;
}  // namespace

CAtlModule* const _pAtlModule = &g_module;

LONG CAtlModule::Lock() { return lockCount_.fetch_add(1, std::memory_order_acq_rel) + 1; }

LONG CAtlModule::Unlock() {
  const LONG count = lockCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    LockCountZeroHandler handler = nullptr;
    void* context = nullptr;
    {
      // Handler and context are copied as a pair, and the call comes after the lock, so a handler
      // may itself call SetLockCountZeroHandler without deadlock.
      std::lock_guard<std::mutex> guard(handlerLock_);
      handler = handler_;
      context = handlerContext_;
    }
    if (handler != nullptr) handler(context);
  }
  return count;
}

void CAtlModule::SetLockCountZeroHandler(LockCountZeroHandler handler, void* context) {
  std::lock_guard<std::mutex> guard(handlerLock_);
  handler_ = handler;
  handlerContext_ = context;
}
