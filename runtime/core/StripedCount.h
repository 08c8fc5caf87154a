#pragma once
// A relaxed 32-bit count that many threads raise at once: each thread adds to a slot of its own
// cache line, and a reading adds the slots up (modulo 2^32, as one word would wrap). A clearing
// while others count is as loose as it is for one word.

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/kernel/types.h"

class CStripedCount {
 public:
  void Raise() { m_slots[ThreadSlot()].value.fetch_add(1, std::memory_order_relaxed); }
  DWORD Load() const {
    DWORD sum = 0;
    for (const SSlot& slot : m_slots) sum += slot.value.load(std::memory_order_relaxed);
    return sum;
  }
  void Clear() {
    for (SSlot& slot : m_slots) slot.value.store(0, std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kSlots = 16;
  struct alignas(64) SSlot {
    std::atomic<DWORD> value{0};
  };
  // Threads take the slots in turn as they first count.
  static std::size_t ThreadSlot() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }

  std::array<SSlot, kSlots> m_slots;
};
