#pragma once
// Kernel objects behind HANDLE values.
//
// A HANDLE points to a KernelObject. CloseHandle drops the handle's reference; the object
// lives on while a wait or an I/O call still uses it, so closing from another thread is safe.

#include <atomic>

#include "platform/kernel/types.h"

namespace platform {

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Called once by CloseHandle before the handle's reference is dropped: wakes blocked users.
  virtual void OnClose() {}

 protected:
  virtual ~KernelObject() = default;

 private:
  std::atomic<long> refs_{1};
};

// The object behind a handle, or null for a null or invalid handle.
inline KernelObject* ObjectFromHandle(HANDLE h) {
  return (h == nullptr || h == INVALID_HANDLE_VALUE) ? nullptr : static_cast<KernelObject*>(h);
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);
