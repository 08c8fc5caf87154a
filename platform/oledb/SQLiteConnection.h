#pragma once
// One SQLite connection: what every session owns. Opened without creating anything, with
// foreign keys on and the busy time-out set; closed when the owner goes.
//
// The connection is serialised by its own lock (Mutex()/Guard), which every call into SQLite on
// the connection or its statements takes, the finalising of statements included; SQLite's own
// per-call mutex is therefore off. Lock order: a provider object's own lock first, then the
// connection's.
//
// The process keeps a count of open connections per database file, so that a file is never
// compacted or replaced under a connection of this process.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <sqlite3.h>

#include "platform/oledb/oledb.h"

namespace platform::oledb {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class CSQLiteConnection {
 public:
  ~CSQLiteConnection();
  CSQLiteConnection(const CSQLiteConnection&) = delete;
  CSQLiteConnection& operator=(const CSQLiteConnection&) = delete;

  // Opens path (UTF-8) for reading only or for reading and writing; a failure is posted as an
  // error record for iid. The file must exist and be a database (see CheckDatabaseFile).
  static HRESULT Open(const std::string& path, bool readOnly, REFIID iid, std::shared_ptr<CSQLiteConnection>& out);

  sqlite3* Handle() const { return db_; }
  std::recursive_mutex& Mutex() { return mutex_; }
  using Guard = std::lock_guard<std::recursive_mutex>;

  // Posts SQLite's message and extended code for the failure rc of a call on this connection
  // for interface iid; answers the HRESULT for rc, or fallback for the codes without one.
  HRESULT Fail(int rc, REFIID iid, HRESULT fallback = E_FAIL);

  // Prepares exactly one statement: a text with anything but blanks after its first
  // statement, or without any statement, is refused with DB_E_ERRORSINCOMMAND.
  HRESULT Prepare(const std::string& sql, REFIID iid, StatementPtr& statement);

  // How many connections of this process have the file open.
  static int OpenCount(const std::string& path);

 private:
  CSQLiteConnection(sqlite3* db, std::string key) : db_(db), key_(std::move(key)) {}

  sqlite3* db_;
  std::string key_;
  std::chrono::steady_clock::time_point busySince_;  // the busy handler's, under the lock  // the file's canonical path
  std::recursive_mutex mutex_;
};

// A name as an SQL identifier in double quotes, inner quotes doubled.
std::string QuoteIdentifier(const std::string& name);

// The HRESULT that stands for an SQLite result code; fallback for codes without their own.
HRESULT HResultFromSQLite(int rc, HRESULT fallback);

// S_OK when path names an existing SQLite 3 database file. A missing file answers
// STG_E_FILENOTFOUND, anything else that is not a database (an empty file too) E_FAIL, both
// with an error record for iid. Nothing is created or changed.
HRESULT CheckDatabaseFile(const std::string& path, REFIID iid);

}  // namespace platform::oledb
