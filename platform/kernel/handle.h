#pragma once
// Kernel objects behind HANDLE values.
//
// A HANDLE is an entry of one process-wide handle table: a slot number with a generation, so a
// closed handle's value is refused (ERROR_INVALID_HANDLE) even after its slot was reused. The
// table holds one reference per handle; every call that uses a handle takes a reference of its
// own for the call's duration (ReferenceHandle), so CloseHandle from another thread never frees
// an object that a wait or an I/O call still uses.

#include <atomic>
#include <type_traits>
#include <typeinfo>
#include <utility>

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

  // Called once, when the object's last handle is closed (users may still hold references):
  // wakes blocked users so that they can leave.
  virtual void OnClose() {}

 protected:
  virtual ~KernelObject() = default;

 private:
  friend class HandleTable;
  std::atomic<long> refs_{1};
  long handles_ = 0;  // guarded by the handle table's lock
};

// A counted reference to a kernel object; empty when a handle was refused.
template <class T>
class KernelRef {
 public:
  KernelRef() = default;
  // Takes over one reference that the caller already holds.
  static KernelRef Adopt(T* object) {
    KernelRef ref;
    ref.object_ = object;
    return ref;
  }
  KernelRef(const KernelRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  KernelRef(KernelRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  KernelRef& operator=(KernelRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~KernelRef() {
    if (object_ != nullptr) object_->Release();
  }

  // Gives up the reference to the caller.
  T* Detach() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Enters an object into the handle table. The new handle owns the caller's reference (the one the
// object was created with). Null, with ERROR_NOT_ENOUGH_MEMORY as last error, when the table is full;
// the reference is then released.
HANDLE InsertHandle(KernelObject* object);

// The object behind a live handle with a reference added; empty, with ERROR_INVALID_HANDLE as last
// error, for a null, invalid, closed or pseudo handle.
KernelRef<KernelObject> ReferenceHandle(HANDLE handle);

// The same, limited to objects of type T: a handle of another kind is refused like a closed one.
template <class T>
KernelRef<T> ReferenceHandleAs(HANDLE handle);

void RefuseHandle();  // sets ERROR_INVALID_HANDLE as last error

template <class T>
KernelRef<T> ReferenceHandleAs(HANDLE handle) {
  KernelRef<KernelObject> object = ReferenceHandle(handle);
  T* typed = nullptr;
  if constexpr (std::is_final_v<T>) {
    // Nothing derives from a final class: its exact type is compared, without a cast's walk.
    if (object && typeid(*object.get()) == typeid(T)) typed = static_cast<T*>(object.get());
  } else {
    typed = dynamic_cast<T*>(object.get());
  }
  if (typed == nullptr) {
    if (object) RefuseHandle();
    return {};
  }
  object.Detach();  // the lookup's reference passes to the typed one
  return KernelRef<T>::Adopt(typed);
}

}  // namespace platform

// The current process's pseudo handle, accepted by DuplicateHandle.
HANDLE GetCurrentProcess();

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);
