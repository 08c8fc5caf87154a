#include "platform/oledb/SQLiteConnection.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/oledb/ErrorRecords.h"

namespace platform::oledb {

namespace {

std::mutex g_openLock;
std::map<std::string, int> g_openCounts;
std::atomic<int> g_busyTimeoutMs{kBusyTimeoutMs};

// Waits for another connection's lock in steps of one millisecond up to the busy time-out.
// SQLite's own handler backs off to 100 ms steps, in which a writer committing one batch after
// the other can keep a reader out for the whole time-out; short steps find the gaps between.
int WaitWhileBusy(void* context, int attempt) {
  auto& start = *static_cast<std::chrono::steady_clock::time_point*>(context);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) start = now;
  if (now - start >= std::chrono::milliseconds(GetBusyTimeoutMs())) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

std::string CanonicalKey(const std::string& path) {
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
  return error ? path : canonical.string();
}

}  // namespace

int GetBusyTimeoutMs() { return g_busyTimeoutMs.load(std::memory_order_relaxed); }

void SetBusyTimeoutMs(int milliseconds) { g_busyTimeoutMs.store(milliseconds, std::memory_order_relaxed); }

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

HRESULT HResultFromSQLite(int rc, HRESULT fallback) {
  switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT:
      return DB_E_INTEGRITYVIOLATION;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return DB_SEC_E_PERMISSIONDENIED;
    case SQLITE_NOMEM:
      return E_OUTOFMEMORY;
    default:
      return fallback;
  }
}

HRESULT CheckDatabaseFile(const std::string& path, REFIID iid) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return ReportError(STG_E_FILENOTFOUND, iid, "Could not find file '" + path + "'.");
  static constexpr char kHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  char header[sizeof kHeader] = {};
  std::ifstream file(path, std::ios::binary);
  if (!file.read(header, sizeof header) || std::memcmp(header, kHeader, sizeof kHeader) != 0)
    return ReportError(E_FAIL, iid, "The file '" + path + "' is not a database.", SQLITE_NOTADB);
  return S_OK;
}

HRESULT CSQLiteConnection::Open(const std::string& path, bool readOnly, REFIID iid,
                                std::shared_ptr<CSQLiteConnection>& out) {
  out.reset();
  HRESULT hr = CheckDatabaseFile(path, iid);
  if (FAILED(hr)) return hr;
  sqlite3* db = nullptr;
  // Readers open for writing too (SQLite falls back to reading where the file is write
  // protected) and refuse changes with query_only: so a reader can roll back the journal a
  // crashed writer left, which a connection opened read-only cannot.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (db == nullptr) return ReportError(E_OUTOFMEMORY, iid, "Out of memory opening the database.", rc);
  std::shared_ptr<CSQLiteConnection> connection(new CSQLiteConnection(db, CanonicalKey(path)));
  {
    std::lock_guard<std::mutex> lock(g_openLock);
    ++g_openCounts[connection->key_];
  }
  sqlite3_extended_result_codes(db, 1);
  if (rc == SQLITE_OK) rc = sqlite3_busy_handler(db, WaitWhileBusy, &connection->busySince_);
  // Reading the schema proves the file is a readable database before anyone relies on it. The
  // journals of statements and savepoints stay in memory: a file each would double a writer's I/O.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; SELECT count(*) FROM sqlite_schema;",
                      nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && readOnly) rc = sqlite3_exec(db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return connection->Fail(rc, iid);
  out = std::move(connection);
  return S_OK;
}

CSQLiteConnection::~CSQLiteConnection() {
  sqlite3_close_v2(db_);
  std::lock_guard<std::mutex> lock(g_openLock);
  if (--g_openCounts[key_] == 0) g_openCounts.erase(key_);
}

HRESULT CSQLiteConnection::Fail(int rc, REFIID iid, HRESULT fallback) {
  Guard guard(mutex_);
  const int extended = sqlite3_extended_errcode(db_);
  std::string message = sqlite3_errmsg(db_);
  message += " (SQLite result code " + std::to_string(extended) + ")";
  return ReportError(HResultFromSQLite(rc, fallback), iid, message, static_cast<DWORD>(extended));
}

HRESULT CSQLiteConnection::Prepare(const std::string& sql, REFIID iid, StatementPtr& statement) {
  statement.reset();
  Guard guard(mutex_);
  sqlite3_stmt* prepared = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &prepared, &tail);
  StatementPtr owner(prepared);
  if (rc != SQLITE_OK) return Fail(rc, iid, DB_E_ERRORSINCOMMAND);
  if (prepared == nullptr) return ReportError(DB_E_ERRORSINCOMMAND, iid, "The command text holds no statement.");
  const std::string_view rest(tail, sql.data() + sql.size() - tail);
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos)
    return ReportError(DB_E_ERRORSINCOMMAND, iid, "A command runs one statement only.");
  statement = std::move(owner);
  return S_OK;
}

int CSQLiteConnection::OpenCount(const std::string& path) {
  const std::string key = CanonicalKey(path);
  std::lock_guard<std::mutex> lock(g_openLock);
  const auto found = g_openCounts.find(key);
  return found == g_openCounts.end() ? 0 : found->second;
}

}  // namespace platform::oledb
