#pragma once
// The monitor's queue of value updates between the server's callback threads and the view's timer:
// at most one pending update per client handle, so a slow reader loses intermediate values but
// never the newest. Any thread.

#include <list>
#include <mutex>
#include <unordered_map>

#include "configurator/document/MonitorConnection.h"

class CDataUpdateQueue {
 public:
  // Replaces a pending update of the same handle in its place.
  void Push(SMonitorUpdate update);
  bool TakeNext(SMonitorUpdate& update);
  bool TakeByHandle(DWORD clientHandle, SMonitorUpdate& update);
  size_t Size() const;

 private:
  mutable std::mutex m_lock;
  std::list<SMonitorUpdate> m_updates;
  std::unordered_map<DWORD, std::list<SMonitorUpdate>::iterator> m_byHandle;
};
