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
// Several configurators may write one file: a number is read from its counter inside the write
// transaction that writes the row and raises the counter (the caller's, which holds the write lock),
// so two processes never hand out one number. Numbers handed out whose counter could not be
// written are retained and merged with the counter at its next read in a transaction.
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
  // The number for a row about to be written, inside the caller's write transaction; 0 when not
  // active, -1 on a database failure.
  LONG NextSequenceNumber(const std::string& name);
  // The failure behind the last -1, with the provider's records.
  std::optional<COLEDBException> TakeFailure();
  void Flush();
  // After a flush inside the caller's transaction: whether that transaction committed. When it
  // did not, what the flush wrote is retained for the next read.
  void ConfirmCommit(bool committed);
  void End();
  // Raises "$" + T to one above the table's highest Sequence (creating the row when missing).
  void SyncTableSequence(CDataAccessBase& table);

  bool IsActive() const { return m_active; }
  // The next number of a name held in memory (for checks); -1 when none is held.
  LONG Cached(const std::string& name) const;

 private:
  LONG ReadSequenceNumber(const std::string& name);

  bool m_active = false;
  void Retain(const std::string& name, LONG next);
  // Raises the cached counters, in a transaction of its own unless the caller has one; the written
  // ones leave the cache.
  void WriteCounters();

  std::map<std::string, LONG> m_cache;     // read in the current write transaction
  std::map<std::string, LONG> m_retained;  // handed out, not yet written
  std::map<std::string, LONG> m_uncommitted;
  CSession m_session;
  std::optional<COLEDBException> m_failure;
};
