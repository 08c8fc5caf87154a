#pragma once
// The scoped guard behind CReadLock and CWriteLock: enters a critical section for the life of a
// block and counts itself in a process-wide live/total count. Allocates nothing.

#include "platform/kernel/sync.h"
#include "runtime/core/StatisticsCounts.h"

template <CInstanceCount& Count>
class CCountedLock {
 public:
  explicit CCountedLock(CRITICAL_SECTION* section) : m_section(section) {
    Count.Raise();
    EnterCriticalSection(m_section);
  }
  ~CCountedLock() {
    if (m_section != nullptr) LeaveCriticalSection(m_section);
    Count.Lower();
  }

  CCountedLock(const CCountedLock&) = delete;
  CCountedLock& operator=(const CCountedLock&) = delete;

 private:
  CRITICAL_SECTION* m_section;
};
