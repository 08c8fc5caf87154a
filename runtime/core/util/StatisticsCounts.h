#pragma once
// Process-wide live and total instance counts, published as internal counters.
//
// Statistics only: each count is a 32-bit word of relaxed atomics and no lock, striped per thread
// (the lock guards count on every acquisition of every thread); no logic may depend on its
// exactness while others count. They start at 0 with the process and are never reset.

#include "platform/kernel/types.h"
#include "runtime/core/util/StripedCount.h"

class CInstanceCount {
 public:
  // One word changed per step: the live count is the raisings less the lowerings (modulo 2^32).
  void Raise() { m_counts.Add(kRaised, 1); }
  void Lower() { m_counts.Add(kLowered, 1); }

  // The lowerings are read first, so that each one counted has its raising counted too.
  DWORD Live() const {
    const DWORD lowered = m_counts.Load(kLowered);
    return m_counts.Load(kRaised) - lowered;
  }
  DWORD Total() const { return m_counts.Load(kRaised); }

 private:
  static constexpr std::size_t kRaised = 0;
  static constexpr std::size_t kLowered = 1;
  CStripedWords<2> m_counts;
};

extern CInstanceCount g_readLockCount;       // counters 206 "CReadLock", 227 "CReadLock(Total)"
extern CInstanceCount g_writeLockCount;      // counters 207 "CWriteLock", 228 "CWriteLock(Total)"
extern CInstanceCount g_schedulerTaskCount;  // counters 161 "SchedulerTask", 162 "SchedulerTask(Total)"
