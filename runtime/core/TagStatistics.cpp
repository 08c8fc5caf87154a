#include "runtime/core/TagStatistics.h"

#include "runtime/core/ReadLock.h"
#include "runtime/core/WriteLock.h"

namespace {

struct SGuardedTagStatistics {
  SGuardedTagStatistics() { InitializeCriticalSection(&lock); }
  ~SGuardedTagStatistics() { DeleteCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  STagStatistics counts{};
};

SGuardedTagStatistics& Statistics() {
  static SGuardedTagStatistics statistics;
  return statistics;
}

template <DWORD STagStatistics::*Field>
void Count() {
  auto& statistics = Statistics();
  CWriteLock lock(&statistics.lock);
  ++(statistics.counts.*Field);
}

}  // namespace

STagStatistics GetTagStatistics() {
  auto& statistics = Statistics();
  CReadLock lock(&statistics.lock);
  return statistics.counts;
}

void CountTagRequested() { Count<&STagStatistics::requestedTotal>(); }
void CountTagReleased() { Count<&STagStatistics::releasedTotal>(); }
void CountTagDeviceRead() { Count<&STagStatistics::deviceReads>(); }
void CountTagDeviceWrite() { Count<&STagStatistics::deviceWrites>(); }
void CountTagCacheUpdate() { Count<&STagStatistics::cacheUpdates>(); }

void ClearTagPerformanceCounts() {
  auto& statistics = Statistics();
  CWriteLock lock(&statistics.lock);
  statistics.counts.deviceReads = 0;
  statistics.counts.deviceWrites = 0;
  statistics.counts.cacheUpdates = 0;
}
