/*
 * Coalesces updates by client handle: m_pending keeps the order of arrival and m_byHandle points
 * into it, both changed under one lock so that they match. A writer overwrites its handle's
 * pending record or moves one over from m_pool; a reader takes the record out and gives it back to
 * the pool. Splicing keeps list iterators valid, which lets the map store them.
 */
#include "configurator/monitor/DataUpdateQueue.h"

#include <iterator>

void CDataUpdateQueue::PutValue(DWORD clientHandle, const VARIANT* value, WORD quality, const FILETIME& timestamp) {
  const std::lock_guard<std::mutex> lock(m_lock);
  auto found = m_byHandle.find(clientHandle);
  if (found == m_byHandle.end()) {
    // Records move between the lists by splicing: a pooled one costs no allocation.
    if (m_pool.empty()) m_pool.emplace_back();
    m_pending.splice(m_pending.end(), m_pool, m_pool.begin());
    found = m_byHandle.emplace(clientHandle, std::prev(m_pending.end())).first;
  }
  SMonitorUpdate& record = *found->second;
  record.clientHandle = clientHandle;
  if (value != nullptr) {
    record.value.Copy(value);
  } else {
    record.value.Clear();
  }
  record.quality = quality;
  record.timestamp = timestamp;
}

void CDataUpdateQueue::Push(const SMonitorUpdate& update) {
  PutValue(update.clientHandle, &update.value, update.quality, update.timestamp);
}

bool CDataUpdateQueue::TakeNext(SMonitorUpdate& update) {
  const std::lock_guard<std::mutex> lock(m_lock);
  if (m_pending.empty()) return false;
  TakeLocked(m_pending.begin(), update);
  return true;
}

bool CDataUpdateQueue::TakeByHandle(DWORD clientHandle, SMonitorUpdate& update) {
  const std::lock_guard<std::mutex> lock(m_lock);
  const auto found = m_byHandle.find(clientHandle);
  if (found == m_byHandle.end()) return false;
  TakeLocked(found->second, update);
  return true;
}

// The caller holds m_lock. The iterator comes by value because the first step destroys the map
// entry it may have been read from.
void CDataUpdateQueue::TakeLocked(Records::iterator record, SMonitorUpdate& update) {
  m_byHandle.erase(record->clientHandle);
  update.clientHandle = record->clientHandle;
  update.value.Attach(&record->value);
  update.quality = record->quality;
  update.timestamp = record->timestamp;
  // A burst of 1000 handles leaves at most 256 records here; the others are freed as they are
  // taken.
  if (m_pool.size() < kPoolLimit) {
    m_pool.splice(m_pool.end(), m_pending, record);
  } else {
    m_pending.erase(record);
  }
}

std::size_t CDataUpdateQueue::Size() const {
  const std::lock_guard<std::mutex> lock(m_lock);
  return m_pending.size();
}

std::size_t CDataUpdateQueue::PoolSize() const {
  const std::lock_guard<std::mutex> lock(m_lock);
  return m_pool.size();
}
