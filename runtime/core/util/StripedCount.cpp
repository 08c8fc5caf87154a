#include "runtime/core/util/StripedCount.h"

namespace striped_count {

thread_local constinit std::size_t t_slot = kUnclaimed;

namespace {

std::array<std::atomic<bool>, kOwnedSlots> g_claimed{};

// Hands the thread's slot on when the thread ends; its counts stay in it. The release orders them
// before the next owner's first plain load.
struct SSlotRelease {
  ~SSlotRelease() {
    const std::size_t slot = t_slot;
    t_slot = kOwnedSlots;
    if (slot < kOwnedSlots) g_claimed[slot].store(false, std::memory_order_release);
  }
};

}  // namespace

std::size_t ClaimSlot() {
  thread_local SSlotRelease release;
  for (std::size_t slot = 0; slot < kOwnedSlots; ++slot) {
    bool claimed = false;
    if (!g_claimed[slot].load(std::memory_order_relaxed) &&
        g_claimed[slot].compare_exchange_strong(claimed, true, std::memory_order_acquire, std::memory_order_relaxed))
      return t_slot = slot;
  }
  return t_slot = kOwnedSlots;
}

}  // namespace striped_count
