// The process-wide handle table: slot numbers with generations, so stale handle values are refused.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/kernel/handle.h"
#include "platform/kernel/system.h"

namespace platform {

static_assert(sizeof(void*) == 8, "handle values carry a wide generation above the slot number");

class HandleTable {
 public:
  static HandleTable& Instance() {
    // Never destroyed: handles may be closed by static destructors and exiting threads.
    static HandleTable* table = new HandleTable;
    return *table;
  }

  HANDLE Insert(KernelObject* object) {
    std::lock_guard lock(mutex_);
    std::uint32_t index;
    if (!free_.empty()) {
      index = free_.front();
      free_.pop_front();
    } else if (slots_.size() < kMaxSlots) {
      index = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back(Slot{});
    } else {
      return nullptr;
    }
    slots_[index].object = object;
    ++object->handles_;
    return Encode(index, slots_[index].generation);
  }

  KernelRef<KernelObject> Reference(HANDLE handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = Find(handle);
    if (slot == nullptr) return {};
    slot->object->AddRef();
    return KernelRef<KernelObject>::Adopt(slot->object);
  }

  // Takes the handle out of the table; the caller receives the handle's reference and whether it
  // was the object's last handle.
  KernelObject* Remove(HANDLE handle, bool& lastHandle) {
    std::lock_guard lock(mutex_);
    Slot* slot = Find(handle);
    if (slot == nullptr) return nullptr;
    KernelObject* object = slot->object;
    slot->object = nullptr;
    slot->generation = (slot->generation + 1) & kGenerationMask;
    if (slot->generation == 0) slot->generation = 1;
    free_.push_back(static_cast<std::uint32_t>(slot - slots_.data()));
    lastHandle = --object->handles_ == 0;
    return object;
  }

 private:
  // A handle value: bits 0-1 zero (so no handle equals a pseudo handle, -1 or -2), bits 2-25 the
  // slot number + 1 (never 0, so no handle is null), bits 26-63 the slot's generation. Freed slots
  // are reused oldest first and generations have 38 bits, so a stale value stays refused for
  // hundreds of billions of handle closes.
  static constexpr unsigned kSlotShift = 2;
  static constexpr unsigned kGenerationShift = 26;
  static constexpr std::uint64_t kGenerationMask = (std::uint64_t{1} << (64 - kGenerationShift)) - 1;
  static constexpr std::size_t kMaxSlots = (std::size_t{1} << (kGenerationShift - kSlotShift)) - 1;

  struct Slot {
    KernelObject* object = nullptr;
    std::uint64_t generation = 1;
  };

  static HANDLE Encode(std::uint32_t index, std::uint64_t generation) {
    return reinterpret_cast<HANDLE>((generation << kGenerationShift) | (std::uintptr_t{index + 1} << kSlotShift));
  }

  Slot* Find(HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const std::uintptr_t low = value & ((std::uintptr_t{1} << kGenerationShift) - 1);
    if ((low & ((std::uintptr_t{1} << kSlotShift) - 1)) != 0 || low == 0) return nullptr;
    const std::uintptr_t index = (low >> kSlotShift) - 1;
    if (index >= slots_.size()) return nullptr;
    Slot& slot = slots_[index];
    if (slot.object == nullptr || slot.generation != (value >> kGenerationShift)) return nullptr;
    return &slot;
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::deque<std::uint32_t> free_;
};

HANDLE InsertHandle(KernelObject* object) {
  HANDLE handle = HandleTable::Instance().Insert(object);
  if (handle == nullptr) {
    object->Release();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return handle;
}

KernelRef<KernelObject> ReferenceHandle(HANDLE handle) {
  KernelRef<KernelObject> object = HandleTable::Instance().Reference(handle);
  if (!object) RefuseHandle();
  return object;
}

void RefuseHandle() { SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace platform

HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL CloseHandle(HANDLE handle) {
  bool lastHandle = false;
  platform::KernelObject* object = platform::HandleTable::Instance().Remove(handle, lastHandle);
  if (object == nullptr) {
    platform::RefuseHandle();
    return FALSE;
  }
  if (lastHandle) object->OnClose();
  object->Release();
  return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD /*access*/,
                     BOOL /*inherit*/, DWORD options) {
  if (target != nullptr) *target = nullptr;
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) {
    platform::RefuseHandle();
    return FALSE;
  }
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::KernelRef<platform::KernelObject> object = platform::ReferenceHandle(source);
  if (!object) return FALSE;
  object->AddRef();
  HANDLE duplicate = platform::InsertHandle(object.get());
  if (duplicate == nullptr) return FALSE;
  if ((options & DUPLICATE_CLOSE_SOURCE) != 0) CloseHandle(source);
  *target = duplicate;
  return TRUE;
}
