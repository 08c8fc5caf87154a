#include "configurator/database/ModifiedSequences.h"

#include <algorithm>
#include <vector>

#include "configurator/database/DataAccessBase.h"
#include "configurator/database/DatabaseTrace.h"
#include "configurator/database/SequenceRows.h"

void CModifiedSequences::Begin(const CSession& session) {
  m_session = session;
  m_active = true;
}

LONG CModifiedSequences::NextSequenceNumber(const std::string& name) {
  if (!m_active) return 0;
  const auto cached = m_cache.find(name);
  LONG number = cached != m_cache.end() ? cached->second : ReadSequenceNumber(name);
  if (number == -1) return -1;
  if (const auto retained = m_retained.find(name); retained != m_retained.end()) {
    number = std::max(number, retained->second);
    m_retained.erase(retained);
  }
  m_cache[name] = number + 1;
  return number;
}

std::optional<COLEDBException> CModifiedSequences::TakeFailure() { return std::exchange(m_failure, std::nullopt); }

LONG CModifiedSequences::ReadSequenceNumber(const std::string& name) {
  LONG number = 0;
  const HRESULT hr = ReadSequenceRow(m_session, name, number, &m_failure);
  if (FAILED(hr)) {
    DatabaseTrace("FAILED to read Sequence Number.");
    return -1;
  }
  if (hr == S_OK) return number;
  if (!InsertSequenceRow(m_session, name, 1, &m_failure)) return -1;
  return 1;
}

void CModifiedSequences::Retain(const std::string& name, LONG next) {
  LONG& retained = m_retained[name];
  retained = std::max(retained, next);
}

void CModifiedSequences::Flush() {
  for (const auto& [name, next] : m_retained) {
    LONG& cached = m_cache[name];
    cached = std::max(cached, next);
  }
  m_retained.clear();
  if (!m_cache.empty()) WriteCounters();
  // What could not be written waits for the next flush; the next write reads its counter again.
  for (const auto& [name, next] : m_cache) Retain(name, next);
  m_cache.clear();
}

void CModifiedSequences::WriteCounters() {
  XACTTRANSINFO info{};
  const bool own = m_session.GetTransactionInfo(&info) != S_OK;
  if (own && FAILED(m_session.StartTransaction(ISOLATIONLEVEL_READCOMMITTED))) {
    DatabaseTrace("Can't update IDSequences");
    return;
  }
  std::vector<std::string> written;
  for (const auto& [name, value] : m_cache) {
    if (RaiseSequenceRow(m_session, name, value)) written.push_back(name);
  }
  if (own && FAILED(m_session.Commit(FALSE, XACTTC_SYNC))) {
    DatabaseTrace("Can't update IDSequences");
    m_session.Abort();
    return;
  }
  for (const std::string& name : written) {
    if (!own) m_uncommitted[name] = m_cache[name];
    m_cache.erase(name);
  }
}

void CModifiedSequences::ConfirmCommit(bool committed) {
  if (!committed) {
    for (const auto& [name, value] : m_uncommitted) Retain(name, value);
  }
  m_uncommitted.clear();
}

void CModifiedSequences::End() {
  if (!m_active) return;
  Flush();
  ConfirmCommit(true);
  m_session.Close();
  m_active = false;
  m_cache.clear();
  m_retained.clear();
}

void CModifiedSequences::SyncTableSequence(CDataAccessBase& table) {
  const char* column = table.GetSequenceColumn();
  if (column == nullptr) return;
  RaiseSequenceToMax(m_session, table.GetSequenceName(), table.GetBaseTableName(), column);
}

LONG CModifiedSequences::Cached(const std::string& name) const {
  if (const auto found = m_cache.find(name); found != m_cache.end()) return found->second;
  const auto found = m_retained.find(name);
  return found != m_retained.end() ? found->second : -1;
}
