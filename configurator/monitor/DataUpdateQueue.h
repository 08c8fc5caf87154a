#pragma once
// The monitor's queue of value updates between the server's callback threads and the view's timer:
// at most one pending update per client handle, so a slow reader loses intermediate values but
// never the newest. Taken records go back to a small pool, so a steady flow allocates nothing
// but the map's entries. Any thread.

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>

#include "configurator/document/MonitorConnection.h"

class CDataUpdateQueue {
 public:
  // Records kept for reuse; the rest are freed when taken.
  static constexpr std::size_t kPoolLimit = 256;

  // Replaces a pending update of the same handle in its place.
  void PutValue(DWORD clientHandle, const VARIANT* value, WORD quality, const FILETIME& timestamp);
  void Push(const SMonitorUpdate& update);
  // The oldest pending update; false leaves the caller's record as it was.
  bool TakeNext(SMonitorUpdate& update);
  bool TakeByHandle(DWORD clientHandle, SMonitorUpdate& update);
  std::size_t Size() const;
  std::size_t PoolSize() const;

 private:
  using Records = std::list<SMonitorUpdate>;
  void TakeLocked(Records::iterator record, SMonitorUpdate& update);

  mutable std::mutex m_lock;
  Records m_pending;
  Records m_pool;
  std::unordered_map<DWORD, Records::iterator> m_byHandle;
};
