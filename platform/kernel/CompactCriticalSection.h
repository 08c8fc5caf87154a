#pragma once
// A critical section in 4 bytes, for objects kept by the hundred thousand (a cached tag holds
// three). Re-entrant for the owning thread, spins briefly before it sleeps, like CRITICAL_SECTION;
// made ready by its constructor, with no Initialize/Delete pair. The section is only its futex
// word, which names the holder; how often a holder entered again, the thread keeps itself.

#include <atomic>
#include <cstdint>

class CCompactCriticalSection {
 public:
  CCompactCriticalSection() = default;
  CCompactCriticalSection(const CCompactCriticalSection&) = delete;
  CCompactCriticalSection& operator=(const CCompactCriticalSection&) = delete;

  void Enter();
  bool TryEnter();
  // Only by the holder; a leave without an enter does nothing.
  void Leave();

 private:
  // The futex word: the holder's thread number above two bits of state, 0 free, 1 held, 2 held
  // with sleepers; 0 when free. Only the holder finds its own number here.
  std::atomic<std::uint32_t> m_state{0};
};
