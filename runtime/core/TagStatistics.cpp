/*
 * Counts tag requests, releases, device accesses and cache updates in one process-wide set of
 * atomic words. The counting functions may run on several threads at once, GetTagStatistics copies
 * the words out and ClearTagPerformanceCounts zeroes some of them.
 */
#include "runtime/core/TagStatistics.h"

#include <atomic>

namespace {

// Statistics take no lock: relaxed atomic words, counted on every cache update.
struct SAtomicTagStatistics {
  std::atomic<DWORD> requestedTotal{0};
  std::atomic<DWORD> releasedTotal{0};
  std::atomic<DWORD> deviceReads{0};
  std::atomic<DWORD> deviceWrites{0};
  std::atomic<DWORD> cacheUpdates{0};
};

SAtomicTagStatistics g_statistics;

void Count(std::atomic<DWORD>& count) { count.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

STagStatistics GetTagStatistics() {
  // Each word is loaded on its own, so the result is no snapshot of one moment: a count raised
  // meanwhile may or may not show.
  return {g_statistics.requestedTotal.load(std::memory_order_relaxed),
          g_statistics.releasedTotal.load(std::memory_order_relaxed),
          g_statistics.deviceReads.load(std::memory_order_relaxed),
          g_statistics.deviceWrites.load(std::memory_order_relaxed),
          g_statistics.cacheUpdates.load(std::memory_order_relaxed)};
}

void CountTagRequested() { Count(g_statistics.requestedTotal); }
void CountTagReleased() { Count(g_statistics.releasedTotal); }
void CountTagDeviceRead() { Count(g_statistics.deviceReads); }
void CountTagDeviceWrite() { Count(g_statistics.deviceWrites); }
void CountTagCacheUpdate() { Count(g_statistics.cacheUpdates); }

// The requested and released totals run on across a clear.
void ClearTagPerformanceCounts() {
  g_statistics.deviceReads.store(0, std::memory_order_relaxed);
  g_statistics.deviceWrites.store(0, std::memory_order_relaxed);
  g_statistics.cacheUpdates.store(0, std::memory_order_relaxed);
}
