#pragma once
// The runtime's statistics counters: the component's array of 1000 call counters, the ids and
// item names of every published counter, and the process-wide instance counts of the counted
// classes.
//
// Statistics only: every count is a 32-bit word updated with relaxed atomics and no lock.

#include <array>
#include <atomic>

#include "platform/kernel/types.h"
#include "runtime/core/util/StatisticsCounts.h"

inline constexpr DWORD kCounterCount = 1000;

// Ids with a meaning of their own outside the call counters.
enum ECounterId : DWORD {
  kCounterShutdownRequest = 77,    // "OPCServer_IOPCShutdown_ShutdownRequest"
  kCounterOnDataChange = 130,      // "OPCGroup_IOPCDataCallback_OnDataChange"
  kCounterOnDataChangeItems = 157,  // items delivered through OnDataChange
  kCounterLastArrayEntry = 160,    // 0-160 are array entries
  kCounterSchedulerTask = 161,
  kCounterSchedulerTaskTotal = 162,
  kCounterRequestedTagTotal = 163,
  kCounterReleasedTagTotal = 164,
  kCounterComponentNumThreads = 165,
  kCounterScheduledTasks = 168,  // 168-170: component, DA, A&E scheduler
  kCounterRunningTasks = 171,
  kCounterCompletedTasks = 174,
  kCounterTagDeviceReads = 177,
  kCounterTagDeviceWrites = 178,
  kCounterTagCacheUpdates = 179,
  kCounterFirstScannerCount = 180,  // 180-190: the scanner's tag counts
  kCounterLastScannerCount = 190,
  kCounterFirstObjectLive = 191,   // 191-211: live instances of the counted classes
  kCounterFirstObjectTotal = 212,  // 212-232: their totals
  kCounterClearCounters = 233,
  kCounterCountersClearedDateTime = 234,
  kCounterLastId = 234,
};

// The counted classes, in counter order (live id = 191 + class, total id = 212 + class).
enum EObjectCounter : DWORD {
  kObjectServer, kObjectGroup, kObjectSubscriptionGroup, kObjectItem, kObjectMemoryNode, kObjectMemoryBranch,
  kObjectMemoryLeaf, kObjectClassBranch, kObjectProperty, kObjectScanner, kObjectTag, kObjectReadOperation,
  kObjectWriteOperation, kObjectChannel, kObjectAsyncRequest, kObjectReadLock, kObjectWriteLock, kObjectLeafPos,
  kObjectBranchPos, kObjectEventServer, kObjectEventSubscription,
  kObjectCounterCount
};

// The process-wide instance count of a counted class (the lock guards' own counts for the two locks).
CInstanceCount& ObjectCount(EObjectCounter counter);

// The item name of a counter id ("OPCServer_IOPCServer_AddGroup", "COPCScanner(Total)"); null
// for an id without a counter.
LPCWSTR GetCounterName(DWORD id);

// The component's counter array and the time of its last clearing.
class CCounterArray {
 public:
  CCounterArray();

  // Ids outside the array are ignored.
  void Add(DWORD id, LONG delta);
  DWORD Get(DWORD id) const;
  // Clears count entries from first; false, nothing cleared, for a range outside the array or count 0.
  bool Clear(DWORD first, DWORD count);
  FILETIME ClearedTime() const;

 private:
  std::array<std::atomic<DWORD>, kCounterCount> m_counters;
  std::atomic<ULONGLONG> m_cleared{0};
};
