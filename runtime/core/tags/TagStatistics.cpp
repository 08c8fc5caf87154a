#include "runtime/core/tags/TagStatistics.h"

#include "runtime/core/util/StripedCount.h"

namespace {

// Counted on every device read and cache update by every channel worker: each count keeps a cache
// line per thread, so the workers do not pass one line around.
struct SAtomicTagStatistics {
  CStripedCount requestedTotal;
  CStripedCount releasedTotal;
  CStripedCount deviceReads;
  CStripedCount deviceWrites;
  CStripedCount cacheUpdates;
};

SAtomicTagStatistics g_statistics;

}  // namespace

STagStatistics GetTagStatistics() {
  return {g_statistics.requestedTotal.Load(), g_statistics.releasedTotal.Load(), g_statistics.deviceReads.Load(),
          g_statistics.deviceWrites.Load(), g_statistics.cacheUpdates.Load()};
}

void CountTagRequested() { g_statistics.requestedTotal.Raise(); }
void CountTagReleased() { g_statistics.releasedTotal.Raise(); }
void CountTagDeviceRead() { g_statistics.deviceReads.Raise(); }
void CountTagDeviceWrite() { g_statistics.deviceWrites.Raise(); }
void CountTagCacheUpdate() { g_statistics.cacheUpdates.Raise(); }

void ClearTagPerformanceCounts() {
  g_statistics.deviceReads.Clear();
  g_statistics.deviceWrites.Clear();
  g_statistics.cacheUpdates.Clear();
}
