// The compact critical section: a futex word, and per thread the sections it holds with their depth.

#include "platform/kernel/CompactCriticalSection.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// As CRITICAL_SECTION: sections are held far shorter than a sleep and a wake-up cost.
constexpr int kSpinTries = 100;

// The sections the thread holds, the latest entered last. Nesting is shallow (a tag's locks and an
// item's), so a search from the end finds the section at once; deeper nesting spills to a heap
// block, freed once the thread is back within the inline entries. Trivially destroyed, so that
// sections entered by other thread-local objects' destructors still find it. A forked child's
// thread keeps the list of the thread that forked, as it keeps its sections.
class CHeldSections {
 public:
  struct SHeld {
    const CCompactCriticalSection* section;
    std::uint32_t depth;
  };

  SHeld* Find(const CCompactCriticalSection* section) {
    for (size_t index = m_count; index > 0; --index)
      if (SHeld& held = At(index - 1); held.section == section) return &held;
    return nullptr;
  }
  void Push(const CCompactCriticalSection* section) {
    if (m_count >= kInline && m_count - kInline == m_moreCapacity) Grow();
    At(m_count++) = {section, 1};
  }
  // Closes the gap, so that the order of entry stays.
  void Remove(const SHeld* held) {
    size_t index = 0;
    while (&At(index) != held) ++index;
    for (; index + 1 < m_count; ++index) At(index) = At(index + 1);
    if (--m_count == kInline) {
      std::free(m_more);
      m_more = nullptr;
      m_moreCapacity = 0;
    }
  }

 private:
  static constexpr size_t kInline = 16;
  SHeld& At(size_t index) { return index < kInline ? m_inline[index] : m_more[index - kInline]; }
  // A thread that cannot note a section it entered cannot go on safely.
  void Grow() {
    const size_t capacity = m_moreCapacity == 0 ? kInline : m_moreCapacity * 2;
    auto* grown = static_cast<SHeld*>(std::realloc(m_more, capacity * sizeof(SHeld)));
    if (grown == nullptr) std::abort();
    m_more = grown;
    m_moreCapacity = capacity;
  }

  SHeld m_inline[kInline];
  size_t m_count;
  SHeld* m_more;
  size_t m_moreCapacity;
};

CHeldSections& HeldSections() {
  thread_local constinit CHeldSections held{};
  return held;
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

void SleepOn(std::atomic<std::uint32_t>* word, std::uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void WakeOne(std::atomic<std::uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

void CCompactCriticalSection::Enter() {
  CHeldSections& held = HeldSections();
  if (CHeldSections::SHeld* mine = held.Find(this)) {
    ++mine->depth;
    return;
  }
  for (int attempt = 0; attempt < kSpinTries; ++attempt) {
    std::uint32_t state = 0;
    if (m_state.compare_exchange_weak(state, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      held.Push(this);
      return;
    }
    CpuRelax();
  }
  // Marked as slept on, so that the holder's Leave wakes one sleeper.
  while (m_state.exchange(2, std::memory_order_acquire) != 0) SleepOn(&m_state, 2);
  held.Push(this);
}

bool CCompactCriticalSection::TryEnter() {
  CHeldSections& held = HeldSections();
  if (CHeldSections::SHeld* mine = held.Find(this)) {
    ++mine->depth;
    return true;
  }
  std::uint32_t state = 0;
  if (!m_state.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed)) return false;
  held.Push(this);
  return true;
}

void CCompactCriticalSection::Leave() {
  CHeldSections& held = HeldSections();
  CHeldSections::SHeld* const mine = held.Find(this);
  if (mine == nullptr || --mine->depth > 0) return;
  held.Remove(mine);
  if (m_state.exchange(0, std::memory_order_release) == 2) WakeOne(&m_state);
}
