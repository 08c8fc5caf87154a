#pragma once
// The scoped guard behind CReadLock and CWriteLock: enters a critical section (a full one or a
// compact one) for the life of a block and counts itself in a process-wide live/total count.
// Allocates nothing.

#include "platform/kernel/CompactCriticalSection.h"
#include "platform/kernel/sync.h"
#include "runtime/core/util/StatisticsCounts.h"

template <CInstanceCount& Count>
class CCountedLock {
 public:
  explicit CCountedLock(CRITICAL_SECTION* section) : m_section(section) {
    Count.Raise();
    EnterCriticalSection(m_section);
  }
  explicit CCountedLock(CCompactCriticalSection* section) : m_compact(section) {
    Count.Raise();
    m_compact->Enter();
  }
  ~CCountedLock() {
    if (m_section != nullptr) LeaveCriticalSection(m_section);
    if (m_compact != nullptr) m_compact->Leave();
    Count.Lower();
  }

  CCountedLock(const CCountedLock&) = delete;
  CCountedLock& operator=(const CCountedLock&) = delete;

 private:
  CRITICAL_SECTION* m_section = nullptr;
  CCompactCriticalSection* m_compact = nullptr;
};
