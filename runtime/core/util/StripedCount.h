#pragma once
// Relaxed 32-bit counts that many threads change at once: each thread changes a slot of its own
// cache line, and a reading adds the slots up (modulo 2^32, as one word would wrap, so a count
// raised on one thread and lowered on another still adds up). A clearing while others count is
// as loose as it is for one word.

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/kernel/types.h"

// Words counts that share each thread's slot.
template <std::size_t Words>
class CStripedWords {
 public:
  void Add(std::size_t word, DWORD delta) {
    m_slots[ThreadSlot()].words[word].fetch_add(delta, std::memory_order_relaxed);
  }
  DWORD Load(std::size_t word) const {
    DWORD sum = 0;
    for (const SSlot& slot : m_slots) sum += slot.words[word].load(std::memory_order_relaxed);
    return sum;
  }
  void Clear() {
    for (SSlot& slot : m_slots)
      for (std::atomic<DWORD>& value : slot.words) value.store(0, std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kSlots = 16;
  struct alignas(64) SSlot {
    std::array<std::atomic<DWORD>, Words> words{};
  };
  // Threads take the slots in turn as they first count.
  static std::size_t ThreadSlot() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }

  std::array<SSlot, kSlots> m_slots{};
};

class CStripedCount {
 public:
  void Raise() { m_count.Add(0, 1); }
  DWORD Load() const { return m_count.Load(0); }
  void Clear() { m_count.Clear(); }

 private:
  CStripedWords<1> m_count;
};
