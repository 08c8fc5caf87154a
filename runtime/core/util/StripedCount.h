#pragma once
// Relaxed 32-bit counts that many threads change at once. The first kSlots threads that count
// each own a slot on a cache line of their own and change it with a plain load and store, no
// locked instruction (the lock guards count on every acquisition); the threads past them share one
// more slot with atomic additions. A thread's slot is handed on when it ends. A reading adds the
// slots up (modulo 2^32, as one word would wrap, so a count raised on one thread and lowered on
// another still adds up); a clearing notes the sum to subtract from later readings, and is as
// loose while others count as it is for one word.

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/kernel/types.h"

namespace striped_count {

inline constexpr std::size_t kOwnedSlots = 16;
inline constexpr std::size_t kUnclaimed = kOwnedSlots + 1;

// The calling thread's slot, kUnclaimed until it first counts. Trivially destroyed, so that counts
// from other thread-local objects' destructors still find it.
extern thread_local constinit std::size_t t_slot;
std::size_t ClaimSlot();

// The index of the calling thread's slot: below kOwnedSlots one that no other thread changes,
// kOwnedSlots for the shared one.
inline std::size_t ThreadSlot() {
  const std::size_t slot = t_slot;
  return slot != kUnclaimed ? slot : ClaimSlot();
}

}  // namespace striped_count

// Words counts that share each thread's slot.
template <std::size_t Words>
class CStripedWords {
 public:
  void Add(std::size_t word, DWORD delta) {
    const std::size_t slot = striped_count::ThreadSlot();
    std::atomic<DWORD>& value = m_slots[slot].words[word];
    if (slot == striped_count::kOwnedSlots)
      value.fetch_add(delta, std::memory_order_relaxed);
    else
      value.store(value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }
  DWORD Load(std::size_t word) const { return Sum(word) - m_cleared[word].load(std::memory_order_relaxed); }
  void Clear() {
    for (std::size_t word = 0; word < Words; ++word) m_cleared[word].store(Sum(word), std::memory_order_relaxed);
  }

 private:
  struct alignas(64) SSlot {
    std::array<std::atomic<DWORD>, Words> words{};
  };
  DWORD Sum(std::size_t word) const {
    DWORD sum = 0;
    for (const SSlot& slot : m_slots) sum += slot.words[word].load(std::memory_order_relaxed);
    return sum;
  }

  std::array<SSlot, striped_count::kOwnedSlots + 1> m_slots{};
  std::array<std::atomic<DWORD>, Words> m_cleared{};
};

class CStripedCount {
 public:
  void Raise() { m_count.Add(0, 1); }
  DWORD Load() const { return m_count.Load(0); }
  void Clear() { m_count.Clear(); }

 private:
  CStripedWords<1> m_count;
};
