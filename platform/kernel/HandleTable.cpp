// The process-wide handle table: slot numbers with generations, so stale handle values are refused.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/kernel/handle.h"
#include "platform/kernel/system.h"

namespace platform {

static_assert(sizeof(void*) == 8, "handle values carry a wide generation above the slot number");

// Lookups, the hot path of every wait and signal, take only a lock of the slot's stripe, so calls on
// unrelated handles do not meet; inserting and removing also take the table's lock. Slots live in
// chunks that never move, so a lookup needs no lock to find its slot.
// Lock order: the table's lock, then a stripe's.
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
    } else if (size_ < kMaxSlots) {
      index = size_;
      if (index % kChunkSlots == 0) {
        chunks_[index / kChunkSlots].store(new Slot[kChunkSlots], std::memory_order_release);
      }
      ++size_;
    } else {
      return nullptr;
    }
    Slot& slot = SlotAt(index);
    ++object->handles_;
    std::lock_guard stripe(StripeOf(index));
    slot.object = object;
    return Encode(index, slot.generation);
  }

  KernelRef<KernelObject> Reference(HANDLE handle) {
    std::uint32_t index = 0;
    if (!Decode(handle, index)) return {};
    std::lock_guard stripe(StripeOf(index));
    Slot* slot = Find(handle, index);
    if (slot == nullptr) return {};
    slot->object->AddRef();
    return KernelRef<KernelObject>::Adopt(slot->object);
  }

  // Takes the handle out of the table; the caller receives the handle's reference and whether it
  // was the object's last handle.
  KernelObject* Remove(HANDLE handle, bool& lastHandle) {
    std::uint32_t index = 0;
    if (!Decode(handle, index)) return nullptr;
    std::lock_guard lock(mutex_);
    KernelObject* object = nullptr;
    {
      std::lock_guard stripe(StripeOf(index));
      Slot* slot = Find(handle, index);
      if (slot == nullptr) return nullptr;
      object = slot->object;
      slot->object = nullptr;
      slot->generation = (slot->generation + 1) & kGenerationMask;
      if (slot->generation == 0) slot->generation = 1;
    }
    free_.push_back(index);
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
  static constexpr std::size_t kChunkSlots = 1024;
  static constexpr std::size_t kStripes = 64;

  struct Slot {
    KernelObject* object = nullptr;  // guarded by the slot's stripe
    std::uint64_t generation = 1;    // the same
  };

  struct alignas(64) Stripe {
    std::mutex mutex;
  };

  static HANDLE Encode(std::uint32_t index, std::uint64_t generation) {
    return reinterpret_cast<HANDLE>((generation << kGenerationShift) | (std::uintptr_t{index + 1} << kSlotShift));
  }

  // The slot number of a handle value whose slot exists.
  bool Decode(HANDLE handle, std::uint32_t& index) const {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const std::uintptr_t low = value & ((std::uintptr_t{1} << kGenerationShift) - 1);
    if ((low & ((std::uintptr_t{1} << kSlotShift) - 1)) != 0 || low == 0) return false;
    index = static_cast<std::uint32_t>((low >> kSlotShift) - 1);
    return chunks_[index / kChunkSlots].load(std::memory_order_acquire) != nullptr;
  }

  Slot& SlotAt(std::uint32_t index) {
    return chunks_[index / kChunkSlots].load(std::memory_order_acquire)[index % kChunkSlots];
  }

  std::mutex& StripeOf(std::uint32_t index) { return stripes_[index % kStripes].mutex; }

  // The slot's stripe held.
  Slot* Find(HANDLE handle, std::uint32_t index) {
    Slot& slot = SlotAt(index);
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (slot.object == nullptr || slot.generation != (value >> kGenerationShift)) return nullptr;
    return &slot;
  }

  std::mutex mutex_;
  std::uint32_t size_ = 0;           // slots made; guarded by mutex_
  std::deque<std::uint32_t> free_;   // the same
  std::array<std::atomic<Slot*>, (kMaxSlots + kChunkSlots - 1) / kChunkSlots> chunks_{};
  std::array<Stripe, kStripes> stripes_;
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
