/*
 * Creates, copies and compacts SQLite database files. Creation and compaction build the result
 * under a temporary name beside the target, close it and only then give it the final name, whereas
 * copying lets SQLite write the target directly. RawConnection and TemporaryFile clean up in their
 * destructors, so an early return closes the handles and removes the unfinished file.
 */
#include "platform/oledb/DatabaseFile.h"

#include <filesystem>

#include <unistd.h>

#include "platform/kernel/text.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/SQLiteConnection.h"

namespace platform::oledb {

namespace {

// Removes a temporary file when it goes out of scope unless it was kept.
class TemporaryFile {
 public:
  // A leftover of the same name from an interrupted run would be opened as an existing database,
  // so it is removed first. The error_code overload keeps a missing file, or a failed removal in
  // the destructor, from throwing.
  explicit TemporaryFile(std::string path) : path_(std::move(path)) { std::filesystem::remove(path_, error_); }
  ~TemporaryFile() {
    if (!kept_) std::filesystem::remove(path_, error_);
  }
  const std::string& Path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  std::error_code error_;
  bool kept_ = false;
};

// A connection made here, outside the provider's sessions.
class RawConnection {
 public:
  // sqlite3_open_v2 usually yields a handle even when it fails, so it must be closed then too;
  // closing null does nothing.
  ~RawConnection() { sqlite3_close_v2(db_); }
  int Open(const std::string& path, int flags) { return sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); }
  sqlite3* Handle() const { return db_; }
  // Must be called while the connection is still open, since the message is read from it. A busy
  // database gives "database is locked (SQLite result code 5)", with 5 also kept as the extended
  // code.
  HRESULT Fail(int rc, REFIID iid) const {
    return ReportError(HResultFromSQLite(rc, E_FAIL), iid,
                       std::string(db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory") + " (SQLite result code " +
                           std::to_string(rc) + ")",
                       static_cast<DWORD>(rc));
  }

 private:
  sqlite3* db_ = nullptr;
};

// S_OK when PRAGMA integrity_check answers "ok".
HRESULT CheckIntegrity(sqlite3* db, const std::string& path) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &raw, nullptr);
  StatementPtr statement(raw);
  // A sound database answers with the single row "ok". A damaged one answers with rows of faults,
  // of which only the first goes into the message.
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW) return ReportError(E_FAIL, GUID_NULL, std::string(sqlite3_errmsg(db)), static_cast<DWORD>(rc));
  const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  if (answer != nullptr && std::string(answer) == "ok") return S_OK;
  return ReportError(E_FAIL, GUID_NULL,
                     "The database '" + path + "' is damaged: " + (answer != nullptr ? answer : "unknown fault"),
                     SQLITE_CORRUPT);
}

}  // namespace

HRESULT CDatabaseFile::Create(const std::wstring& path) {
  ClearError();
  const std::string target = text::ToUtf8(path);
  std::error_code error;
  if (std::filesystem::exists(target, error)) return STG_E_FILEALREADYEXISTS;
  TemporaryFile temporary(target + ".creating");
  {
    RawConnection db;
    int rc = db.Open(temporary.Path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // NOCASE on both key columns makes "Orders" and "ORDERS" the same entry.
    const std::string sql = "PRAGMA journal_mode=DELETE; PRAGMA application_id=" +
                            std::to_string(kQuarnelApplicationId) + "; CREATE TABLE " +
                            QuoteIdentifier(kColumnDefaultsTable) +
                            " (TableName TEXT NOT NULL COLLATE NOCASE, ColumnName TEXT NOT NULL COLLATE NOCASE, "
                            "DefaultText TEXT NOT NULL, PRIMARY KEY (TableName, ColumnName));";
    if (rc == SQLITE_OK) rc = sqlite3_exec(db.Handle(), sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return db.Fail(rc, GUID_NULL);
  }
  // A link fails when the name was taken meanwhile, where a rename would replace that file.
  if (link(temporary.Path().c_str(), target.c_str()) != 0) return STG_E_FILEALREADYEXISTS;
  // The target is now a second name of the same file. The temporary was not kept, so its
  // destructor removes that name and the data stays under the target.
  return S_OK;
}

HRESULT CDatabaseFile::Copy(const std::wstring& source, const std::wstring& target) {
  ClearError();
  const std::string from = text::ToUtf8(source);
  const std::string to = text::ToUtf8(target);
  std::error_code error;
  if (std::filesystem::exists(to, error)) return STG_E_FILEALREADYEXISTS;
  std::shared_ptr<CSQLiteConnection> connection;
  // Not a read-only connection: query_only refuses VACUUM INTO, although it writes only the copy.
  HRESULT hr = CSQLiteConnection::Open(from, false, GUID_NULL, connection);
  if (FAILED(hr)) return hr;
  CSQLiteConnection::Guard guard(connection->Mutex());
  // Declared last, so that it is released before the mutex guard and the connection it came from.
  StatementPtr statement;
  hr = connection->Prepare("VACUUM INTO ?1", GUID_NULL, statement);
  if (FAILED(hr)) return hr;
  sqlite3_bind_text(statement.get(), 1, to.c_str(), static_cast<int>(to.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(statement.get());
  return rc == SQLITE_DONE ? S_OK : connection->Fail(rc, GUID_NULL);
}

HRESULT CDatabaseFile::Compact(const std::wstring& path) {
  ClearError();
  const std::string original = text::ToUtf8(path);
  if (CSQLiteConnection::OpenCount(original) > 0)
    return ReportError(DB_E_OBJECTOPEN, GUID_NULL, "The database '" + original + "' is open.");
  HRESULT hr = CheckDatabaseFile(original, GUID_NULL);
  if (FAILED(hr)) return hr;
  // One connection holds the write lock, so that no other writer can change the original until
  // it is replaced; another reads the pages (a connection cannot back up while it writes).
  RawConnection lock;
  RawConnection source;
  int rc = lock.Open(original, SQLITE_OPEN_READWRITE);
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(lock.Handle(), kBusyTimeoutMs);
  if (rc != SQLITE_OK) return lock.Fail(rc, GUID_NULL);
  rc = source.Open(original, SQLITE_OPEN_READONLY);
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(source.Handle(), kBusyTimeoutMs);
  if (rc != SQLITE_OK) return source.Fail(rc, GUID_NULL);
  hr = CheckIntegrity(source.Handle(), original);
  if (FAILED(hr)) return hr;
  // BEGIN IMMEDIATE takes the write lock without waiting for a first write. In rollback-journal
  // mode others can still read meanwhile, which the source connection needs.
  rc = sqlite3_exec(lock.Handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return lock.Fail(rc, GUID_NULL);
  TemporaryFile temporary(original + ".compacting");
  {
    // The scope closes the copy before the rename, so that no open handle is left on the temporary
    // file.
    RawConnection copy;
    rc = copy.Open(temporary.Path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc != SQLITE_OK) return copy.Fail(rc, GUID_NULL);
    sqlite3_backup* backup = sqlite3_backup_init(copy.Handle(), "main", source.Handle(), "main");
    if (backup == nullptr) return copy.Fail(sqlite3_errcode(copy.Handle()), GUID_NULL);
    sqlite3_backup_step(backup, -1);
    rc = sqlite3_backup_finish(backup);
    // The backup reproduces the pages as they are, unused ones included; VACUUM rebuilds the file
    // without them.
    if (rc == SQLITE_OK) rc = sqlite3_exec(copy.Handle(), "VACUUM", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return copy.Fail(rc, GUID_NULL);
    hr = CheckIntegrity(copy.Handle(), temporary.Path());
    if (FAILED(hr)) return hr;
  }
  std::error_code error;
  // Both names are in the same directory, so the rename replaces the original in one step. The
  // lock connection keeps its transaction on the old file until the return.
  std::filesystem::rename(temporary.Path(), original, error);
  if (error) return ReportError(E_FAIL, GUID_NULL, "The compacted database could not replace '" + original + "'.");
  temporary.Keep();
  return S_OK;
}

}  // namespace platform::oledb
