#pragma once
// Process-wide live and total instance counts, published as internal counters.
//
// Statistics only: each count is a 32-bit word updated with relaxed atomics and no lock; no logic
// may depend on its exactness. They start at 0 with the process and are never reset.

#include <atomic>

#include "platform/kernel/types.h"

class CInstanceCount {
 public:
  void Raise() {
    m_live.fetch_add(1, std::memory_order_relaxed);
    m_total.fetch_add(1, std::memory_order_relaxed);
  }
  void Lower() { m_live.fetch_sub(1, std::memory_order_relaxed); }

  DWORD Live() const { return m_live.load(std::memory_order_relaxed); }
  DWORD Total() const { return m_total.load(std::memory_order_relaxed); }

 private:
  std::atomic<DWORD> m_live{0};
  std::atomic<DWORD> m_total{0};
};

extern CInstanceCount g_readLockCount;       // counters 206 "CReadLock", 227 "CReadLock(Total)"
extern CInstanceCount g_writeLockCount;      // counters 207 "CWriteLock", 228 "CWriteLock(Total)"
extern CInstanceCount g_schedulerTaskCount;  // counters 161 "SchedulerTask", 162 "SchedulerTask(Total)"
