/*
 * Keeps pending updates in a list, in order of arrival, with a map from client handle to list
 * position. The two change together under m_lock: each list element has exactly one map entry.
 * List iterators stay valid while other elements come and go, so the map can hold them.
 */
#include "configurator/document/DataUpdateQueue.h"

// A newer value takes over the waiting one's place, so a fast-changing handle is not pushed to the
// back again and again.
void CDataUpdateQueue::Push(SMonitorUpdate update) {
  const std::lock_guard<std::mutex> lock(m_lock);
  const auto found = m_byHandle.find(update.clientHandle);
  if (found != m_byHandle.end()) {
    *found->second = std::move(update);
    return;
  }
  // Saved first, because update is moved from on the next line.
  const DWORD handle = update.clientHandle;
  m_updates.push_back(std::move(update));
  m_byHandle[handle] = std::prev(m_updates.end());
}

bool CDataUpdateQueue::TakeNext(SMonitorUpdate& update) {
  const std::lock_guard<std::mutex> lock(m_lock);
  if (m_updates.empty()) return false;
  update = std::move(m_updates.front());
  // The handle is read from the caller's update, as the front element has already been moved from.
  m_byHandle.erase(update.clientHandle);
  m_updates.pop_front();
  return true;
}

bool CDataUpdateQueue::TakeByHandle(DWORD clientHandle, SMonitorUpdate& update) {
  const std::lock_guard<std::mutex> lock(m_lock);
  const auto found = m_byHandle.find(clientHandle);
  if (found == m_byHandle.end()) return false;
  update = std::move(*found->second);
  // The list element goes first, while found still supplies its iterator.
  m_updates.erase(found->second);
  m_byHandle.erase(found);
  return true;
}

size_t CDataUpdateQueue::Size() const {
  const std::lock_guard<std::mutex> lock(m_lock);
  return m_updates.size();
}
