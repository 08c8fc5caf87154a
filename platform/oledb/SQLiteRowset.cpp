/*
 * Serves the result of one SQLite statement as a forward-only rowset. The statement itself holds
 * the current row, so at most one row is out at a time: GetNextRows steps and hands out a handle,
 * GetData copies columns through an accessor, and ReleaseRows must bring the row's count to zero
 * before the next step. state_ tells whether a first row fetched earlier still waits, stepping
 * goes on, or the end is reached. Interface methods that use the statement lock the object first,
 * then the connection. InsertRow runs a separate statement and leaves the position alone.
 */
#include "platform/oledb/SQLiteRowset.h"

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/ValueBinding.h"

namespace platform::oledb {

namespace {

// The type of a result column: by its declared type, as SQLite's affinity rules read it; an
// expression (COUNT, MAX) has none and goes by the value of the row at hand, if any.
DBTYPE ColumnType(sqlite3_stmt* statement, int column, bool onRow) {
  const char* declared = sqlite3_column_decltype(statement, column);
  if (declared == nullptr) {
    // sqlite3_column_type is defined only while the statement stands on a row, so the caller has
    // to say whether it does. Without a row, or when the value is NULL, the answer is
    // DBTYPE_VARIANT.
    switch (onRow ? sqlite3_column_type(statement, column) : SQLITE_NULL) {
      case SQLITE_INTEGER: return DBTYPE_I4;
      case SQLITE_FLOAT: return DBTYPE_R8;
      case SQLITE_TEXT: return DBTYPE_WSTR;
      case SQLITE_BLOB: return DBTYPE_BYTES;
      default: return DBTYPE_VARIANT;
    }
  }
  std::string type = declared;
  // toupper is undefined for negative values, which a plain char above 127 can have; hence the
  // cast.
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The order of the tests decides, as in SQLite: "FLOATING POINT" contains INT in its last word
  // and so counts as an integer, although FLOA would match further down. "VARCHAR(20)" has no INT
  // and matches CHAR.
  if (type.find("INT") != std::string::npos) return DBTYPE_I4;
  if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
      type.find("TEXT") != std::string::npos)
    return DBTYPE_WSTR;
  if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
      type.find("DOUB") != std::string::npos)
    return DBTYPE_R8;
  if (type.empty() || type.find("BLOB") != std::string::npos) return DBTYPE_BYTES;
  // What is left, such as DECIMAL(10,2) or DATE, may hold numbers or text in SQLite, so no single
  // type is promised.
  return DBTYPE_VARIANT;
}

// With 3 handles, 1 bad one gives DB_S_ERRORSOCCURRED and 3 bad ones give DB_E_ERRORSOCCURRED. An
// empty list has no errors and gives S_OK, because that test comes first.
HRESULT RowsResult(DBCOUNTITEM count, DBCOUNTITEM errors) {
  if (errors == 0) return S_OK;
  return errors == count ? DB_E_ERRORSOCCURRED : DB_S_ERRORSOCCURRED;
}

}  // namespace

// Takes over the statement and connection in source. The caller may already have stepped the
// statement once and passes the result in firstStep, so that the row fetched by that step is
// delivered and not lost.
HRESULT CSQLiteRowset::Create(Source source, REFIID riid, IUnknown** ppRowset) {
  if (ppRowset == nullptr) return E_INVALIDARG;
  *ppRowset = nullptr;
  CComObject<CSQLiteRowset>* rowset = nullptr;
  HRESULT hr = CComObject<CSQLiteRowset>::CreateInstance(&rowset);
  if (FAILED(hr)) return hr;
  // Keeps the rowset alive until QueryInterface has added the caller's reference; if riid is
  // refused, the rowset goes away on return and the statement with it.
  CComPtr<IUnknown> hold(rowset->GetUnknown());
  rowset->columns_ = static_cast<DBORDINAL>(sqlite3_column_count(source.statement.get()));
  if (source.inherited != nullptr) rowset->accessors_.CopyFrom(*source.inherited);
  if (source.firstStep == SQLITE_ROW) {
    rowset->state_ = State::FirstPending;
  } else if (source.firstStep == SQLITE_DONE) {
    // GetNextRows must not step a finished statement, since SQLite would run the query again from
    // the start; the End state prevents that.
    rowset->state_ = State::End;
    sqlite3_reset(source.statement.get());
  }
  // The inherited accessors are needed only for the copy above, so the rowset does not keep a
  // pointer to something it does not own.
  source.inherited = nullptr;
  rowset->source_ = std::move(source);
  return rowset->QueryInterface(riid, reinterpret_cast<void**>(ppRowset));
}

// Finalises the statement here because the connection's lock must be held for it; left to the
// member's destructor, it would happen without the lock. The connection pointer stays set, so the
// mutex outlives the guard. Without a connection, Create never handed over a source.
void CSQLiteRowset::FinalRelease() {
  if (!source_.connection) return;
  CSQLiteConnection::Guard guard(source_.connection->Mutex());
  source_.statement.reset();
}

// One counter serves the whole rowset, since only one row can be out. A held handle listed twice
// counts twice: starting from 1, the counts reported are 2 and 3. Both result arrays are optional.
STDMETHODIMP CSQLiteRowset::AddRefRows(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                                       DBROWSTATUS rgRowStatus[]) {
  ClearError();
  if (cRows != 0 && rghRows == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  DBCOUNTITEM errors = 0;
  for (DBCOUNTITEM i = 0; i < cRows; ++i) {
    const bool held = IsHeld(rghRows[i]);
    if (held) ++rowRefs_;
    if (rgRefCounts != nullptr) rgRefCounts[i] = held ? rowRefs_ : 0;
    if (rgRowStatus != nullptr) rgRowStatus[i] = held ? DBROWSTATUS_S_OK : DBROWSTATUS_E_INVALID;
    errors += held ? 0 : 1;
  }
  return RowsResult(cRows, errors);
}

STDMETHODIMP CSQLiteRowset::GetData(HROW hRow, HACCESSOR hAccessor, void* pData) {
  ClearError();
  ObjectLock lock(this);
  if (!IsHeld(hRow)) return DB_E_BADROWHANDLE;
  const auto accessor = accessors_.Find(hAccessor);
  if (!accessor) return DB_E_BADACCESSORHANDLE;
  // A null record is fine for an accessor without bindings, because nothing is written then.
  if (pData == nullptr && !accessor->bindings.empty()) return E_INVALIDARG;
  auto* record = static_cast<BYTE*>(pData);
  CSQLiteConnection::Guard guard(source_.connection->Mutex());
  DBCOUNTITEM errors = 0, warnings = 0;
  for (const DBBINDING& binding : accessor->bindings) {
    DBSTATUS status = DBSTATUS_E_BADACCESSOR;
    // An accessor copied from source.inherited was not checked against this result's columns, so
    // an ordinal can lie beyond the last one. That binding alone fails, and the other columns are
    // still fetched.
    if (binding.iOrdinal <= columns_) {
      status = FetchColumn(source_.statement.get(), static_cast<int>(binding.iOrdinal - 1), binding, record);
    } else if (binding.dwPart & DBPART_STATUS) {
      // Copied bytewise, since the offset in the caller's record need not be aligned.
      std::memcpy(record + binding.obStatus, &status, sizeof status);
    }
    if (IsErrorStatus(status)) ++errors;
    if (status == DBSTATUS_S_TRUNCATED) ++warnings;
  }
  // Truncation never makes the whole call fail: 2 bindings both truncated are 0 errors and 2
  // warnings, hence DB_S_ERRORSOCCURRED. Only when each binding has an error is the answer
  // DB_E_ERRORSOCCURRED.
  if (errors != 0 && errors == accessor->bindings.size()) return DB_E_ERRORSOCCURRED;
  return errors + warnings != 0 ? DB_S_ERRORSOCCURRED : S_OK;
}

// Delivers at most one row per call, after passing over lRowsOffset rows. Reaching the end while
// skipping answers DB_S_ENDOFROWSET with no row.
STDMETHODIMP CSQLiteRowset::GetNextRows(HCHAPTER, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows,
                                        DBCOUNTITEM* pcRowsObtained, HROW** prghRows) {
  ClearError();
  if (pcRowsObtained == nullptr || prghRows == nullptr) return E_INVALIDARG;
  *pcRowsObtained = 0;
  if (lRowsOffset < 0 || cRows < 0) return DB_E_CANTFETCHBACKWARDS;
  ObjectLock lock(this);
  // A step replaces the values in the statement, so a row still held would silently change under
  // its owner.
  if (rowRefs_ > 0) return DB_E_ROWSNOTRELEASED;
  if (cRows == 0) return S_OK;
  CSQLiteConnection::Guard guard(source_.connection->Mutex());
  // Runs lRowsOffset + 1 times: with an offset of 2, the first two rounds pass over rows and the
  // third lands on the row to deliver.
  for (DBROWOFFSET skipped = 0; skipped <= lRowsOffset; ++skipped) {
    if (state_ == State::End) return DB_S_ENDOFROWSET;
    int rc = SQLITE_ROW;
    // The statement already stands on its first row, so this round uses that row without stepping.
    // With an offset of 1, it is the row skipped, and the next round steps to the second row.
    if (state_ == State::FirstPending) {
      state_ = State::Stepping;
    } else {
      rc = sqlite3_step(source_.statement.get());
    }
    if (rc == SQLITE_DONE) {
      state_ = State::End;
      sqlite3_reset(source_.statement.get());
      return DB_S_ENDOFROWSET;
    }
    if (rc != SQLITE_ROW) {
      // SQLite keeps the message of the connection's latest call only, so it is read before the
      // reset.
      const HRESULT hr = source_.connection->Fail(rc, IID_IRowset);
      sqlite3_reset(source_.statement.get());
      return hr;
    }
  }
  // A caller may supply its own array; otherwise one is allocated, which the caller frees. Room
  // for one handle is enough.
  if (*prghRows == nullptr) {
    *prghRows = static_cast<HROW*>(CoTaskMemAlloc(sizeof(HROW)));
    if (*prghRows == nullptr) return E_OUTOFMEMORY;
  }
  // The handle is a running number that RestartPosition does not set back, so a new row does not
  // get the handle of an earlier one.
  ++currentRow_;
  rowRefs_ = 1;
  (*prghRows)[0] = currentRow_;
  *pcRowsObtained = 1;
  // A caller asking for 10 rows gets 1 and DB_S_ROWLIMITEXCEEDED, and has to release it and call
  // again for the next.
  return cRows > 1 ? DB_S_ROWLIMITEXCEEDED : S_OK;
}

STDMETHODIMP CSQLiteRowset::ReleaseRows(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS[],
                                        DBREFCOUNT rgRefCounts[], DBROWSTATUS rgRowStatus[]) {
  ClearError();
  if (cRows != 0 && rghRows == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  DBCOUNTITEM errors = 0;
  for (DBCOUNTITEM i = 0; i < cRows; ++i) {
    const bool held = IsHeld(rghRows[i]);
    if (held) --rowRefs_;
    if (rgRefCounts != nullptr) rgRefCounts[i] = held ? rowRefs_ : 0;
    if (rgRowStatus != nullptr) rgRowStatus[i] = held ? DBROWSTATUS_S_OK : DBROWSTATUS_E_INVALID;
    errors += held ? 0 : 1;
  }
  return RowsResult(cRows, errors);
}

STDMETHODIMP CSQLiteRowset::RestartPosition(HCHAPTER) {
  ClearError();
  ObjectLock lock(this);
  if (rowRefs_ > 0) return DB_E_ROWSNOTRELEASED;
  CSQLiteConnection::Guard guard(source_.connection->Mutex());
  sqlite3_reset(source_.statement.get());
  // Stepping and not FirstPending: the reset dropped any row already fetched, so the next
  // GetNextRows must step, which runs the query anew.
  state_ = State::Stepping;
  return S_OK;
}

STDMETHODIMP CSQLiteRowset::AddRefAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
  ClearError();
  return accessors_.AddRef(hAccessor, pcRefCount);
}

STDMETHODIMP CSQLiteRowset::CreateAccessor(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings,
                                           const DBBINDING rgBindings[], DBLENGTH cbRowSize, HACCESSOR* phAccessor,
                                           DBBINDSTATUS rgStatus[]) {
  ClearError();
  return accessors_.Create(dwAccessorFlags, cBindings, rgBindings, cbRowSize, phAccessor, rgStatus, columns_, false);
}

STDMETHODIMP CSQLiteRowset::GetBindings(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags,
                                        DBCOUNTITEM* pcBindings, DBBINDING** prgBindings) {
  ClearError();
  return accessors_.GetBindings(hAccessor, pdwAccessorFlags, pcBindings, prgBindings);
}

STDMETHODIMP CSQLiteRowset::ReleaseAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
  ClearError();
  return accessors_.Release(hAccessor, pcRefCount);
}

STDMETHODIMP CSQLiteRowset::GetColumnInfo(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) {
  ClearError();
  if (pcColumns != nullptr) *pcColumns = 0;
  if (prgInfo != nullptr) *prgInfo = nullptr;
  if (ppStringsBuffer != nullptr) *ppStringsBuffer = nullptr;
  if (pcColumns == nullptr || prgInfo == nullptr || ppStringsBuffer == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  CSQLiteConnection::Guard guard(source_.connection->Mutex());
  // The names are converted first to learn the total length, so that one buffer can hold them all.
  // Columns id and name need 3 + 5 = 8 characters with their terminators, and the second name
  // starts at position 3.
  std::vector<std::wstring> names(columns_);
  size_t chars = 0;
  for (DBORDINAL i = 0; i < columns_; ++i) {
    const char* name = sqlite3_column_name(source_.statement.get(), static_cast<int>(i));
    names[i] = text::ToWide(name != nullptr ? name : "");
    chars += names[i].size() + 1;
  }
  // The extra byte keeps the size above zero for a statement without columns, so that null can
  // only mean lack of memory.
  auto* info = static_cast<DBCOLUMNINFO*>(CoTaskMemAlloc(columns_ * sizeof(DBCOLUMNINFO) + 1));
  auto* strings = static_cast<OLECHAR*>(CoTaskMemAlloc(chars * sizeof(OLECHAR) + sizeof(OLECHAR)));
  if (info == nullptr || strings == nullptr) {
    CoTaskMemFree(info);
    CoTaskMemFree(strings);
    return E_OUTOFMEMORY;
  }
  OLECHAR* next = strings;
  for (DBORDINAL i = 0; i < columns_; ++i) {
    std::memcpy(next, names[i].c_str(), (names[i].size() + 1) * sizeof(OLECHAR));
    DBCOLUMNINFO& column = info[i];
    column = DBCOLUMNINFO{};
    // This pointer and the one in columnid both aim into the strings buffer, so the caller must
    // keep that buffer as long as it uses the column infos.
    column.pwszName = next;
    column.iOrdinal = i + 1;
    // The statement is on a row while the first one is pending or a row is held. An expression
    // such as COUNT(*) is therefore DBTYPE_I4 then, but DBTYPE_VARIANT between rows; columns with
    // a declared type do not vary.
    column.wType = ColumnType(source_.statement.get(), static_cast<int>(i), state_ == State::FirstPending || rowRefs_ > 0);
    column.dwFlags = DBCOLUMNFLAGS_MAYBENULL | DBCOLUMNFLAGS_ISNULLABLE;
    // Text and blobs are given as unbounded, because SQLite does not enforce a declared length
    // such as the 20 in VARCHAR(20).
    column.ulColumnSize = column.wType == DBTYPE_WSTR || column.wType == DBTYPE_BYTES ? ~DBLENGTH{0} : 8;
    column.bPrecision = 0xFF;
    column.bScale = 0xFF;
    column.columnid.eKind = DBKIND_NAME;
    column.columnid.uName.pwszName = next;
    next += names[i].size() + 1;
  }
  *pcColumns = columns_;
  *prgInfo = info;
  *ppStringsBuffer = strings;
  return S_OK;
}

STDMETHODIMP CSQLiteRowset::MapColumnIDs(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) {
  ClearError();
  if (cColumnIDs != 0 && (rgColumnIDs == nullptr || rgColumns == nullptr)) return E_INVALIDARG;
  ObjectLock lock(this);
  CSQLiteConnection::Guard guard(source_.connection->Mutex());
  DBORDINAL errors = 0;
  for (DBORDINAL i = 0; i < cColumnIDs; ++i) {
    // Preset to the invalid ordinal, which a match below replaces; what still has it after the
    // search counts as an error. The early continue counts its own error and so skips that test.
    rgColumns[i] = ~DBORDINAL{0};
    if (rgColumnIDs[i].eKind != DBKIND_NAME || rgColumnIDs[i].uName.pwszName == nullptr) {
      ++errors;
      continue;
    }
    const std::string wanted = text::ToUtf8(rgColumnIDs[i].uName.pwszName);
    for (DBORDINAL c = 0; c < columns_; ++c) {
      const char* name = sqlite3_column_name(source_.statement.get(), static_cast<int>(c));
      // The comparison ignores case for ASCII letters only, and the first match wins: with columns
      // a and A, both names map to ordinal 1.
      if (name != nullptr && sqlite3_stricmp(name, wanted.c_str()) == 0) {
        rgColumns[i] = c + 1;
        break;
      }
    }
    errors += rgColumns[i] == ~DBORDINAL{0} ? 1 : 0;
  }
  return RowsResult(cColumnIDs, errors);
}

STDMETHODIMP CSQLiteRowset::DeleteRows(HCHAPTER, DBCOUNTITEM, const HROW[], DBROWSTATUS[]) {
  ClearError();
  return DB_E_NOTSUPPORTED;
}

STDMETHODIMP CSQLiteRowset::SetData(HROW, HACCESSOR, void*) {
  ClearError();
  return DB_E_NOTSUPPORTED;
}

STDMETHODIMP CSQLiteRowset::InsertRow(HCHAPTER, HACCESSOR hAccessor, void* pData, HROW* phRow) {
  ClearError();
  // The new row gets no handle, so the caller receives DB_NULL_HROW even after a successful
  // insert.
  if (phRow != nullptr) *phRow = DB_NULL_HROW;
  ObjectLock lock(this);
  // Only a rowset given a table name at creation can insert.
  if (source_.insertTable.empty()) return DB_E_NOTSUPPORTED;
  const auto accessor = accessors_.Find(hAccessor);
  if (!accessor) return DB_E_BADACCESSORHANDLE;
  const auto* record = static_cast<const BYTE*>(pData);
  if (record == nullptr && !accessor->bindings.empty()) return E_INVALIDARG;
  CSQLiteConnection::Guard guard(source_.connection->Mutex());
  std::vector<const DBBINDING*> written;
  std::string names, values;
  for (const DBBINDING& binding : accessor->bindings) {
    // A column marked as default or ignored is left out of the statement, so the table's own
    // default applies to it.
    const DBSTATUS status = ClientStatus(binding, record);
    if (status == DBSTATUS_S_DEFAULT || status == DBSTATUS_S_IGNORE) continue;
    if (binding.iOrdinal > columns_) return DB_E_BADORDINAL;
    if (!written.empty()) {
      names += ", ";
      values += ", ";
    }
    // The rowset's column names are used as the table's, so a rowset with insertTable set must
    // return that table's columns under their own names.
    names += QuoteIdentifier(sqlite3_column_name(source_.statement.get(), static_cast<int>(binding.iOrdinal - 1)));
    values += "?";
    written.push_back(&binding);
  }
  // For table t with columns a and b this gives INSERT INTO "t" ("a", "b") VALUES (?, ?). SQL
  // allows no empty column list, so with nothing to write it becomes INSERT INTO "t" DEFAULT
  // VALUES.
  const std::string sql = "INSERT INTO " + QuoteIdentifier(source_.insertTable) +
                          (written.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + values + ")");
  // Declared after the guard and so destroyed before it: the statement is finalised while the
  // connection is still locked.
  StatementPtr insert;
  HRESULT hr = source_.connection->Prepare(sql, IID_IRowsetChange, insert);
  if (FAILED(hr)) return hr;
  DBCOUNTITEM errors = 0;
  // Parameter i + 1 belongs to written[i], because the loop above added one question mark for each
  // entry. A failed binding stops the insert before it runs.
  for (size_t i = 0; i < written.size(); ++i) {
    if (IsErrorStatus(BindParameter(insert.get(), static_cast<int>(i + 1), *written[i], record))) ++errors;
  }
  if (errors != 0) return DB_E_ERRORSOCCURRED;
  const int rc = sqlite3_step(insert.get());
  return rc == SQLITE_DONE ? S_OK : source_.connection->Fail(rc, IID_IRowsetChange);
}

STDMETHODIMP CSQLiteRowset::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IRowset || riid == IID_IAccessor || riid == IID_IColumnsInfo || riid == IID_IRowsetChange
             ? S_OK
             : S_FALSE;
}

}  // namespace platform::oledb
