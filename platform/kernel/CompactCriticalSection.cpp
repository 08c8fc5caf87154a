// The compact critical section: a futex word, the holder and its depth.

#include "platform/kernel/CompactCriticalSection.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// As CRITICAL_SECTION: sections are held far shorter than a sleep and a wake-up cost.
constexpr int kSpinTries = 100;

// Numbers of the process's own, from 1: unlike kernel thread ids they stay unique in a forked child,
// where the forking thread keeps its number.
std::uint32_t CurrentThreadNumber() {
  static std::atomic<std::uint32_t> next{0};
  thread_local const std::uint32_t number = next.fetch_add(1, std::memory_order_relaxed) + 1;
  return number;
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
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_depth;
    return;
  }
  std::uint32_t state = 0;
  for (int attempt = 0; attempt < kSpinTries; ++attempt) {
    state = 0;
    if (m_state.compare_exchange_weak(state, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      m_owner.store(self, std::memory_order_relaxed);
      m_depth = 1;
      return;
    }
    CpuRelax();
  }
  // Marked as slept on, so that the holder's Leave wakes one sleeper.
  while (m_state.exchange(2, std::memory_order_acquire) != 0) SleepOn(&m_state, 2);
  m_owner.store(self, std::memory_order_relaxed);
  m_depth = 1;
}

bool CCompactCriticalSection::TryEnter() {
  const std::uint32_t self = CurrentThreadNumber();
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_depth;
    return true;
  }
  std::uint32_t state = 0;
  if (!m_state.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed)) return false;
  m_owner.store(self, std::memory_order_relaxed);
  m_depth = 1;
  return true;
}

void CCompactCriticalSection::Leave() {
  if (--m_depth > 0) return;
  m_owner.store(0, std::memory_order_relaxed);
  if (m_state.exchange(0, std::memory_order_release) == 2) WakeOne(&m_state);
}
