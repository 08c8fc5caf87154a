#pragma once
// The process-wide tag statistics: tags requested and released in total, device reads, device
// writes and cache updates. Relaxed atomic counts that take no lock; only the three performance
// counts are ever cleared.

#include "platform/kernel/types.h"

struct STagStatistics {
  DWORD requestedTotal;
  DWORD releasedTotal;
  DWORD deviceReads;
  DWORD deviceWrites;
  DWORD cacheUpdates;
};

STagStatistics GetTagStatistics();
void CountTagRequested();
void CountTagReleased();
void CountTagDeviceRead();
void CountTagDeviceWrite();
void CountTagCacheUpdate();
void ClearTagPerformanceCounts();
