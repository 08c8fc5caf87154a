#pragma once
// A critical section in 12 bytes, for objects kept by the hundred thousand (a cached tag holds
// three). Re-entrant for the owning thread, spins briefly before it sleeps, like CRITICAL_SECTION;
// made ready by its constructor, with no Initialize/Delete pair.

#include <atomic>
#include <cstdint>

class CCompactCriticalSection {
 public:
  CCompactCriticalSection() = default;
  CCompactCriticalSection(const CCompactCriticalSection&) = delete;
  CCompactCriticalSection& operator=(const CCompactCriticalSection&) = delete;

  void Enter();
  bool TryEnter();
  void Leave();

 private:
  // 0 free, 1 held, 2 held with sleepers (the futex word).
  std::atomic<std::uint32_t> m_state{0};
  // The holder's thread number (0: none); only the holder finds its own number here.
  std::atomic<std::uint32_t> m_owner{0};
  std::uint32_t m_depth = 0;  // the holder's entries
};
