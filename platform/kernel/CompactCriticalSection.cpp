// The compact critical section: a futex word naming the holder, and per thread the sections it
// entered again with their extra depth.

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

constexpr std::uint32_t kStateBits = 2;
constexpr std::uint32_t kStateMask = (1u << kStateBits) - 1;
constexpr std::uint32_t kHeld = 1;
constexpr std::uint32_t kSleptOn = 2;

// Numbers of the process's own, from 1, in the 30 bits above the state: unlike kernel thread ids
// they stay unique in a forked child, where the forking thread keeps its number.
std::uint32_t CurrentThreadNumber() {
  static std::atomic<std::uint32_t> next{0};
  thread_local const std::uint32_t number =
      (next.fetch_add(1, std::memory_order_relaxed) % ((1u << (32 - kStateBits)) - 1)) + 1;
  return number;
}

std::uint32_t Word(std::uint32_t thread, std::uint32_t state) { return thread << kStateBits | state; }

// The sections the thread entered again while holding them, with how often, the latest last. Few
// sections are entered again, and not deeply, so a search from the end finds the section at once;
// more spill to a heap block, freed once the thread is back within the inline entries. Trivially
// destroyed, so that sections left by other thread-local objects' destructors still find it. A
// forked child's thread keeps the list of the thread that forked, as it keeps its sections.
class CReentries {
 public:
  struct SReentry {
    const CCompactCriticalSection* section;
    std::uint32_t depth;
  };

  bool Empty() const { return m_count == 0; }
  SReentry* Find(const CCompactCriticalSection* section) {
    for (size_t index = m_count; index > 0; --index)
      if (SReentry& entry = At(index - 1); entry.section == section) return &entry;
    return nullptr;
  }
  void Push(const CCompactCriticalSection* section) {
    if (m_count >= kInline && m_count - kInline == m_moreCapacity) Grow();
    At(m_count++) = {section, 1};
  }
  // Closes the gap, so that the order of entry stays; most often the entry is the latest.
  void Remove(const SReentry* entry) {
    if (entry != &At(m_count - 1)) {
      size_t index = 0;
      while (&At(index) != entry) ++index;
      for (; index + 1 < m_count; ++index) At(index) = At(index + 1);
    }
    if (--m_count == kInline) {
      std::free(m_more);
      m_more = nullptr;
      m_moreCapacity = 0;
    }
  }

 private:
  static constexpr size_t kInline = 8;
  SReentry& At(size_t index) { return index < kInline ? m_inline[index] : m_more[index - kInline]; }
  // A thread that cannot note a section it entered cannot go on safely.
  void Grow() {
    const size_t capacity = m_moreCapacity == 0 ? kInline : m_moreCapacity * 2;
    auto* grown = static_cast<SReentry*>(std::realloc(m_more, capacity * sizeof(SReentry)));
    if (grown == nullptr) std::abort();
    m_more = grown;
    m_moreCapacity = capacity;
  }

  SReentry m_inline[kInline];
  size_t m_count;
  SReentry* m_more;
  size_t m_moreCapacity;
};

CReentries& Reentries() {
  thread_local constinit CReentries reentries{};
  return reentries;
}

void Reenter(const CCompactCriticalSection* section) {
  CReentries& reentries = Reentries();
  if (CReentries::SReentry* entry = reentries.Find(section))
    ++entry->depth;
  else
    reentries.Push(section);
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
  const std::uint32_t self = CurrentThreadNumber();
  if (m_state.load(std::memory_order_relaxed) >> kStateBits == self) {
    Reenter(this);
    return;
  }
  for (int attempt = 0; attempt < kSpinTries; ++attempt) {
    std::uint32_t state = 0;
    if (m_state.compare_exchange_weak(state, Word(self, kHeld), std::memory_order_acquire, std::memory_order_relaxed))
      return;
    CpuRelax();
  }
  // Marked as slept on, so that the holder's Leave wakes one sleeper; taken marked too, since
  // others may still sleep.
  for (;;) {
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    if (state == 0) {
      if (m_state.compare_exchange_weak(state, Word(self, kSleptOn), std::memory_order_acquire,
                                        std::memory_order_relaxed))
        return;
      continue;
    }
    if ((state & kStateMask) != kSleptOn) {
      const std::uint32_t marked = (state & ~kStateMask) | kSleptOn;
      if (!m_state.compare_exchange_weak(state, marked, std::memory_order_relaxed, std::memory_order_relaxed))
        continue;
      state = marked;
    }
    SleepOn(&m_state, state);
  }
}

bool CCompactCriticalSection::TryEnter() {
  const std::uint32_t self = CurrentThreadNumber();
  std::uint32_t state = m_state.load(std::memory_order_relaxed);
  if (state >> kStateBits == self) {
    Reenter(this);
    return true;
  }
  state = 0;
  return m_state.compare_exchange_strong(state, Word(self, kHeld), std::memory_order_acquire,
                                         std::memory_order_relaxed);
}

void CCompactCriticalSection::Leave() {
  if (CReentries& reentries = Reentries(); !reentries.Empty()) {
    if (CReentries::SReentry* entry = reentries.Find(this)) {
      if (--entry->depth == 0) reentries.Remove(entry);
      return;
    }
  }
  const std::uint32_t state = m_state.load(std::memory_order_relaxed);
  if (state >> kStateBits != CurrentThreadNumber()) return;
  if ((m_state.exchange(0, std::memory_order_release) & kStateMask) == kSleptOn) WakeOne(&m_state);
}
