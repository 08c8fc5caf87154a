// Compaction of a database file with its ".~db" backup copy. Every path reaches SQLite as a bound
// parameter or a file name, never inside a statement's text, and the compacted file is made
// exclusively in a folder of its own that nobody else may enter.

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/ui/core/framework.h"

namespace {

// Rewrites a SQLite database in place without its unused pages, in a fixed order of steps.
// CompactDatabaseFile checks the source, optionally has BackupDatabaseFile copy it, vacuums it
// into a temporary file, checks that result, and only then copies it back over the original. Until
// that last copy the original is opened read-only, so an earlier failure leaves it as it was.
// CopyDatabase serves both the backup and the copy back. Failures reach the user as a box or an
// OLE DB error, and the caller gets FALSE.
constexpr int kBusyTimeoutMs = 5000;

class CSqliteFile {
 public:
  CSqliteFile(const std::string& path, int flags) {
    // A failed open normally still yields a handle, which carries the error text and must be
    // closed; m_db stays null only when SQLite had no memory for it. The timeout makes a locked
    // database be retried for up to 5 seconds before SQLITE_BUSY comes back.
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) == SQLITE_OK) sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  }
  ~CSqliteFile() { sqlite3_close(m_db); }
  CSqliteFile(const CSqliteFile&) = delete;
  CSqliteFile& operator=(const CSqliteFile&) = delete;
  sqlite3* Get() const { return m_db; }
  std::string Error() const { return m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory"; }

 private:
  sqlite3* m_db = nullptr;
};

// Copies every page of source over target in one transaction of the target; the error text, empty
// on success.
std::string CopyDatabase(const std::string& source, const std::string& target) {
  const CSqliteFile from(source, SQLITE_OPEN_READONLY);
  const CSqliteFile to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The constructor reports nothing, so the open's result is read here; for a null handle
  // sqlite3_errcode gives SQLITE_NOMEM, which covers that case too.
  if (sqlite3_errcode(from.Get()) != SQLITE_OK) return from.Error();
  if (sqlite3_errcode(to.Get()) != SQLITE_OK) return to.Error();
  sqlite3_backup* backup = sqlite3_backup_init(to.Get(), "main", from.Get(), "main");
  if (backup == nullptr) return to.Error();
  // -1 copies all remaining pages in one call, so no other writer can get in between two steps.
  const int step = sqlite3_backup_step(backup, -1);
  // Needed after a failed step as well: it frees the backup object and rolls back an unfinished
  // write to the target.
  const int finish = sqlite3_backup_finish(backup);
  if (step != SQLITE_DONE || finish != SQLITE_OK) return to.Error();
  return std::string();
}

// The error text of a check that the file is a sound database; empty when it is.
std::string CheckDatabase(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  std::string error;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
  const int rc = sqlite3_step(statement);
  // A sound database gives a single row "ok"; otherwise the rows describe problems, and the first
  // one becomes the error. The text belongs to the statement, so it is copied before the finalize.
  if (rc != SQLITE_ROW) {
    error = sqlite3_errmsg(db);
  } else if (const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
             text == nullptr || std::string(text) != "ok") {
    error = text != nullptr ? text : "integrity check failed";
  }
  sqlite3_finalize(statement);
  return error;
}

// A folder only this user may enter, removed with everything in it.
class CPrivateTempFolder {
 public:
  CPrivateTempFolder() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "quarnel-compact-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer and creates the folder with mode
    // 0700. On failure m_path stays empty, which is how callers notice it.
    if (!error && mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~CPrivateTempFolder() {
    std::error_code error;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
  }
  CPrivateTempFolder(const CPrivateTempFolder&) = delete;
  CPrivateTempFolder& operator=(const CPrivateTempFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace

std::string COPCDocument::MakeBackupFileName(const std::string& fileName) {
  // Only the last extension is replaced: "plant.v2.mdb" becomes "plant.v2.~db".
  const size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot) + ".~db";
}

BOOL COPCDocument::SplitFilePath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return FALSE;
  folder = path.substr(0, slash);
  name = path.substr(slash + 1);
  return TRUE;
}

BOOL COPCDocument::GetDiskFreeSpaceOfPath(const std::string& path, uint64_t& freeBytes) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return FALSE;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000000 blocks of
  // 4096 bytes are 4096000000 bytes. The cast keeps the product in 64 bits.
  freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return TRUE;
}

BOOL COPCDocument::GetFileSizeByName(const std::string& path, uint64_t& size) {
  std::error_code error;
  // On failure size receives the largest uintmax_t value, so it means something only together with
  // TRUE.
  size = std::filesystem::file_size(path, error);
  return error ? FALSE : TRUE;
}

std::string COPCDocument::FormatCompactError(const std::string& path, UINT messageId, const std::string& insert) {
  return FormatDatabaseString(50076, {path}) + "\n" + FormatDatabaseString(messageId, {insert});
}

BOOL COPCDocument::ReportCompactEngineError(const std::string& path, const std::string& error) {
  platform::oledb::ReportError(E_FAIL, IID_IDBInitialize, error);
  COLEDBException exception(nullptr, IID_IDBInitialize);
  exception.AddError(50077);
  exception.AddError(50076, {path});
  ReportOleDbException(nullptr, exception);
  return FALSE;
}

void COPCDocument::ReportCompactResult(const SCompactSizes& sizes, const std::string& path) {
  char before[64];
  char after[64];
  // Bytes are shown as whole units of 1024: 1300000 becomes "1270".
  std::snprintf(before, sizeof before, "%.0f", static_cast<double>(sizes.before) / 1024);
  std::snprintf(after, sizeof after, "%.0f", static_cast<double>(sizes.after) / 1024);
  DocumentMessageBox(FormatDatabaseString(50079, {path, before, after}), MB_OK | MB_ICONINFORMATION);
}

BOOL COPCDocument::BackupDatabaseFile(const std::string& path) {
  uint64_t size = 0;
  uint64_t freeBytes = 0;
  std::string folder;
  std::string name;
  if (!GetFileSizeByName(path, size) || !SplitFilePath(path, folder, name) ||
      !GetDiskFreeSpaceOfPath(folder.empty() ? "/" : folder, freeBytes)) {
    DocumentMessageBox(FormatCompactError(path, 50010, std::string()), MB_OK | MB_ICONERROR);
    return FALSE;
  }
  // The copy wants a tenth more than the file's size: 100 MB needs 110 MB free. Below that, Yes
  // returns TRUE with no backup made and the compaction goes on; No is the default button.
  if (static_cast<double>(size) * 1.1 > static_cast<double>(freeBytes))
    return DocumentMessageBox(DatabaseString(50080), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES ? TRUE
                                                                                                        : FALSE;
  const std::string backup = folder + "/" + MakeBackupFileName(name);
  // An older backup is replaced whole, whatever it holds.
  std::error_code error;
  std::filesystem::remove(backup, error);
  // Copying through SQLite takes its locks and includes changes still in a write-ahead log, which
  // a plain file copy would miss.
  const std::string failure = CopyDatabase(path, backup);
  if (failure.empty()) return TRUE;
  DocumentMessageBox(FormatDatabaseString(50081, {path}) + "\n" + failure, MB_OK | MB_ICONERROR);
  return FALSE;
}

BOOL COPCDocument::CompactDatabaseFile(const std::string& path, SCompactSizes* sizes, BOOL backup) {
  const auto fail = [this, &path](UINT messageId) {
    DocumentMessageBox(FormatCompactError(path, messageId, std::string()), MB_OK | MB_ICONERROR);
    return FALSE;
  };
  {
    const CSqliteFile source(path, SQLITE_OPEN_READONLY);
    const std::string unsound = sqlite3_errcode(source.Get()) != SQLITE_OK ? source.Error() : CheckDatabase(source.Get());
    if (!unsound.empty()) return ReportCompactEngineError(path, unsound);
  }
  // Runs after the check, so an unsound database never replaces an older backup.
  if (backup && !BackupDatabaseFile(path)) return FALSE;

  const CPrivateTempFolder folder;
  uint64_t freeBytes = 0;
  const std::string compacted = folder.Path() + "/compacted.mdb";
  // VACUUM INTO accepts an existing file only if it is empty, so creating it here first fixes its
  // mode at 0600.
  const int file = folder.Path().empty() ? -1 : open(compacted.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (file >= 0) close(file);
  if (file < 0 || !GetDiskFreeSpaceOfPath(folder.Path(), freeBytes)) return fail(50070);
  uint64_t before = 0;
  if (!GetFileSizeByName(path, before)) return fail(50010);
  // The original's size serves as the estimate of the room the compacted copy needs in the
  // temporary folder.
  if (before > freeBytes) return fail(50075);

  {
    const CSqliteFile source(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(source.Get(), "VACUUM INTO ?1", -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement, 1, compacted.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    // VACUUM returns no rows, so success is SQLITE_DONE. The message is taken before the finalize
    // and before the connection closes.
    const std::string error = rc == SQLITE_DONE ? std::string() : source.Error();
    sqlite3_finalize(statement);
    if (!error.empty()) return ReportCompactEngineError(path, error);
  }
  {
    const CSqliteFile result(compacted, SQLITE_OPEN_READONLY);
    const std::string unsound = CheckDatabase(result.Get());
    if (!unsound.empty()) return ReportCompactEngineError(path, unsound);
  }
  // Writing into the existing file, not renaming over it, keeps its owner and permissions and
  // respects the locks of other connections.
  const std::string failure = CopyDatabase(compacted, path);
  if (!failure.empty()) {
    DocumentMessageBox(FormatDatabaseString(50076, {path}) + "\n" + failure, MB_OK | MB_ICONERROR);
    return FALSE;
  }
  if (sizes != nullptr) {
    // Measured before the copy back; the sizes are filled in only on success, and a null pointer
    // skips them.
    sizes->before = before;
    GetFileSizeByName(path, sizes->after);
  }
  return TRUE;
}
