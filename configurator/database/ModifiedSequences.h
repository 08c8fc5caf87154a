#pragma once
// The change numbers of written rows: every row written to table T takes the next number of the
// counter "$" + T in IDSequences, and the counters are written back (only ever raised) after each
// row outside transaction scopes, at the end of the outermost scope inside one.
//
// The runtime relies on these rules: a row is in its table before the counter that covers it; a
// counter never goes down; a number handed out is never handed out again, even when its write
// failed. A flush whose update or commit fails therefore keeps those counters for the next one, and
// a flush inside the caller's transaction keeps what it wrote until the caller says whether that
// transaction committed.
//
// Database failures are traced and otherwise ignored, except that NextSequenceNumber answers -1
// and keeps the failure for the caller (TakeFailure), who must not store -1.

#include <map>
#include <optional>
#include <string>

#include "configurator/database/OLEDBException.h"
#include "platform/oledb/Session.h"

class CDataAccessBase;

class CModifiedSequences {
 public:
  CModifiedSequences() = default;
  virtual ~CModifiedSequences() = default;
  CModifiedSequences(const CModifiedSequences&) = delete;
  CModifiedSequences& operator=(const CModifiedSequences&) = delete;

  void Begin(const CSession& session);
  // The number for a row about to be written; 0 when not active, -1 on a database failure.
  LONG NextSequenceNumber(const std::string& name);
  // The failure behind the last -1, with the provider's records.
  std::optional<COLEDBException> TakeFailure();
  void Flush();
  // After a flush inside the caller's transaction: whether that transaction committed. When it
  // did not, what the flush wrote is cached again.
  void ConfirmCommit(bool committed);
  void End();
  // Raises "$" + T to one above the table's highest Sequence (creating the row when missing).
  void SyncTableSequence(CDataAccessBase& table);

  bool IsActive() const { return m_active; }
  // The cached next number of a name (for checks); -1 when none is cached.
  LONG Cached(const std::string& name) const;

 private:
  LONG ReadSequenceNumber(const std::string& name);

  bool m_active = false;
  std::map<std::string, LONG> m_cache;
  std::map<std::string, LONG> m_uncommitted;
  CSession m_session;
  std::optional<COLEDBException> m_failure;
};
