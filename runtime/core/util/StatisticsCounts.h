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
  void Raise() {
    m_counts.Add(kLive, 1);
    m_counts.Add(kTotal, 1);
  }
  void Lower() { m_counts.Add(kLive, static_cast<DWORD>(-1)); }

  DWORD Live() const { return m_counts.Load(kLive); }
  DWORD Total() const { return m_counts.Load(kTotal); }

 private:
  static constexpr std::size_t kLive = 0;
  static constexpr std::size_t kTotal = 1;
  CStripedWords<2> m_counts;
};

extern CInstanceCount g_readLockCount;       // counters 206 "CReadLock", 227 "CReadLock(Total)"
extern CInstanceCount g_writeLockCount;      // counters 207 "CWriteLock", 228 "CWriteLock(Total)"
extern CInstanceCount g_schedulerTaskCount;  // counters 161 "SchedulerTask", 162 "SchedulerTask(Total)"
