/*
 * Serves a provider session over one SQLite connection: it opens tables by name, lists columns as
 * a schema rowset, creates commands and runs one local transaction. Attach has to come first,
 * since it supplies the connection the database calls work on. Rowsets and commands are handed the
 * session's IUnknown together with the shared connection. Whether a transaction is open is not
 * stored but asked of SQLite through sqlite3_get_autocommit, so a BEGIN or COMMIT run as plain SQL
 * on the same connection counts too.
 */
#include "platform/oledb/SQLiteSession.h"

#include <string>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/SQLiteCommand.h"
#include "platform/oledb/SQLiteDataSource.h"
#include "platform/oledb/SQLiteRowset.h"

namespace platform::oledb {

namespace {

// The COLUMNS schema rowset in its standard column order. Default texts come from the
// defaults table where it has a row, else from SQLite's own default expression; ?1 restricts
// the table and ?2 the column (NULL: no restriction).
std::string ColumnsQuery(bool withDefaultsTable) {
  // Without the defaults table the join takes a one-column subquery whose ON 0 matches nothing, so
  // d.DefaultText is NULL and COALESCE falls through to dflt_value; the select list serves both
  // cases unchanged.
  const std::string defaults =
      withDefaultsTable ? std::string("LEFT JOIN ") + QuoteIdentifier(kColumnDefaultsTable) +
                              " d ON d.TableName = t.name COLLATE NOCASE AND d.ColumnName = c.name COLLATE NOCASE"
                        : "LEFT JOIN (SELECT NULL AS DefaultText) d ON 0";
  // The type tests run in order and the first hit wins: VARCHAR(20) gives 130, REAL matches none
  // and gives 5, and POINT gives 3 because it contains INT. SQLite counts cid from 0, hence cid +
  // 1. The underscore in the LIKE pattern is escaped, since it would otherwise match any character
  // and hide a table named sqlitedata.
  return "SELECT NULL AS TABLE_CATALOG, NULL AS TABLE_SCHEMA, t.name AS TABLE_NAME, c.name AS COLUMN_NAME, "
         "NULL AS COLUMN_GUID, NULL AS COLUMN_PROPID, c.cid + 1 AS ORDINAL_POSITION, "
         "CASE WHEN COALESCE(d.DefaultText, c.dflt_value) IS NULL THEN 0 ELSE -1 END AS COLUMN_HASDEFAULT, "
         "COALESCE(d.DefaultText, c.dflt_value) AS COLUMN_DEFAULT, "
         "CASE WHEN c.\"notnull\" THEN 0 ELSE 96 END AS COLUMN_FLAGS, "
         "CASE WHEN c.\"notnull\" THEN 0 ELSE -1 END AS IS_NULLABLE, "
         "CASE WHEN instr(upper(c.type), 'INT') THEN 3 "
         "WHEN instr(upper(c.type), 'CHAR') OR instr(upper(c.type), 'CLOB') OR instr(upper(c.type), 'TEXT') THEN 130 "
         "WHEN c.type = '' OR instr(upper(c.type), 'BLOB') THEN 128 ELSE 5 END AS DATA_TYPE, "
         "NULL AS TYPE_GUID, NULL AS CHARACTER_MAXIMUM_LENGTH, NULL AS CHARACTER_OCTET_LENGTH, "
         "NULL AS NUMERIC_PRECISION, NULL AS NUMERIC_SCALE, NULL AS DATETIME_PRECISION, "
         "NULL AS CHARACTER_SET_CATALOG, NULL AS CHARACTER_SET_SCHEMA, NULL AS CHARACTER_SET_NAME, "
         "NULL AS COLLATION_CATALOG, NULL AS COLLATION_SCHEMA, NULL AS COLLATION_NAME, "
         "NULL AS DOMAIN_CATALOG, NULL AS DOMAIN_SCHEMA, NULL AS DOMAIN_NAME, NULL AS DESCRIPTION "
         "FROM sqlite_schema t JOIN pragma_table_info(t.name) c " +
         defaults +
         " WHERE t.type = 'table' AND t.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND t.name <> '" +
         kColumnDefaultsTable +
         "' AND (?1 IS NULL OR t.name = ?1 COLLATE NOCASE) AND (?2 IS NULL OR c.name = ?2 COLLATE NOCASE) "
         "ORDER BY t.name, c.cid";
}

// Given a null column name, SQLite checks just that the table exists. The search covers the main
// database alone, and a view does not count as a table.
bool TableExists(sqlite3* db, const std::string& table) {
  return sqlite3_table_column_metadata(db, "main", table.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr) == SQLITE_OK;
}

// A text restriction bound to a parameter; anything but a non-empty text binds NULL.
int BindRestriction(sqlite3_stmt* statement, int index, ULONG count, const VARIANT restrictions[], ULONG which) {
  // The count is tested first so that the array is not read past its end; SysStringLen gives 0 for
  // a null BSTR, which therefore binds NULL as well.
  if (which >= count || restrictions[which].vt != VT_BSTR || SysStringLen(restrictions[which].bstrVal) == 0)
    return sqlite3_bind_null(statement, index);
  const std::string text = text::ToUtf8(restrictions[which].bstrVal);
  // SQLITE_TRANSIENT makes SQLite copy the text, which is gone on return while the statement is
  // stepped later.
  return sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Whether the properties ask for a rowset that inserts rows.
bool WantsInsert(ULONG count, const DBPROPSET sets[]) {
  for (ULONG i = 0; i < count; ++i) {
    if (sets[i].guidPropertySet != DBPROPSET_ROWSET || sets[i].rgProperties == nullptr) continue;
    for (ULONG j = 0; j < sets[i].cProperties; ++j) {
      const DBPROP& property = sets[i].rgProperties[j];
      // The variant's type is tested before its value is read, so a property of another type is
      // passed over. Either property alone is enough.
      if (property.dwPropertyID == DBPROP_IRowsetChange && property.vValue.vt == VT_BOOL && property.vValue.boolVal)
        return true;
      if (property.dwPropertyID == DBPROP_UPDATABILITY && property.vValue.vt == VT_I4 &&
          (property.vValue.lVal & DBPROPVAL_UP_INSERT))
        return true;
    }
  }
  return false;
}

}  // namespace

// dataSource_ is the typed pointer for SessionClosed and holds no reference; dataSourceUnknown_
// holds the one that keeps it valid.
void CSQLiteSession::Attach(CSQLiteDataSource* dataSource, std::shared_ptr<CSQLiteConnection> connection,
                            bool readOnly) {
  dataSource_ = dataSource;
  dataSourceUnknown_ = dataSource->GetUnknown();
  connection_ = std::move(connection);
  readOnly_ = readOnly;
}

void CSQLiteSession::FinalRelease() {
  // A session that was never attached has no connection to roll back and no data source to notify.
  if (dataSource_ == nullptr) return;
  {
    // An open transaction ends with its session, as the connection closes.
    CSQLiteConnection::Guard guard(connection_->Mutex());
    if (!sqlite3_get_autocommit(connection_->Handle())) sqlite3_exec(connection_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // The guard's scope has to end before this, which may drop the last share of the connection
  // whose mutex it holds.
  connection_.reset();
  dataSource_->SessionClosed();
}

// Takes no lock itself: its callers hold the mutex, so that no other thread comes between their
// autocommit test and the statement.
HRESULT CSQLiteSession::Run(const char* sql, REFIID iid) {
  const int rc = sqlite3_exec(connection_->Handle(), sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? S_OK : connection_->Fail(rc, iid);
}

STDMETHODIMP CSQLiteSession::OpenRowset(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid,
                                        ULONG cPropertySets, DBPROPSET rgPropertySets[], IUnknown** ppRowset) {
  ClearError();
  if (ppRowset != nullptr) *ppRowset = nullptr;
  if (pTableID == nullptr && pIndexID == nullptr) return E_INVALIDARG;
  if (cPropertySets != 0 && rgPropertySets == nullptr) return E_INVALIDARG;
  if (pUnkOuter != nullptr) return DB_E_NOAGGREGATION;
  // This return has to precede the table test below, because pTableID may be null when an index
  // was given.
  if (pIndexID != nullptr) return ReportError(DB_E_NOTSUPPORTED, IID_IOpenRowset, "Index rowsets are not offered.");
  if (pTableID->eKind != DBKIND_NAME || pTableID->uName.pwszName == nullptr) return DB_E_NOTABLE;
  const std::string table = text::ToUtf8(pTableID->uName.pwszName);
  const bool insert = WantsInsert(cPropertySets, rgPropertySets);
  if (insert && readOnly_)
    return ReportError(DB_SEC_E_PERMISSIONDENIED, IID_IOpenRowset, "The database is open for reading only.");
  // Declared before source, so that on an early return the prepared statement is destroyed while
  // the lock is still held.
  CSQLiteConnection::Guard guard(connection_->Mutex());
  if (!TableExists(connection_->Handle(), table))
    return ReportError(DB_E_NOTABLE, IID_IOpenRowset, "The table '" + table + "' does not exist.");
  // A caller that passes no ppRowset learns whether the table exists, and nothing is prepared.
  if (ppRowset == nullptr) return S_OK;
  CSQLiteRowset::Source source;
  HRESULT hr = connection_->Prepare("SELECT * FROM " + QuoteIdentifier(table), IID_IOpenRowset, source.statement);
  if (FAILED(hr)) return hr;
  source.owner = GetUnknown();
  source.connection = connection_;
  if (insert) source.insertTable = table;
  return CSQLiteRowset::Create(std::move(source), riid, ppRowset);
}

STDMETHODIMP CSQLiteSession::CreateCommand(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) {
  ClearError();
  if (ppCommand == nullptr) return E_INVALIDARG;
  *ppCommand = nullptr;
  if (pUnkOuter != nullptr) return DB_E_NOAGGREGATION;
  CComObject<CSQLiteCommand>* command = nullptr;
  const HRESULT hr = CComObject<CSQLiteCommand>::CreateInstance(&command);
  if (FAILED(hr)) return hr;
  // Holds the command during setup: if QueryInterface fails, releasing this reference frees it; if
  // it succeeds, the caller's reference keeps it.
  CComPtr<IUnknown> hold(command->GetUnknown());
  command->Attach(GetUnknown(), connection_);
  return command->QueryInterface(riid, reinterpret_cast<void**>(ppCommand));
}

STDMETHODIMP CSQLiteSession::GetRowset(IUnknown* pUnkOuter, REFGUID rguidSchema, ULONG cRestrictions,
                                       const VARIANT rgRestrictions[], REFIID riid, ULONG, DBPROPSET[],
                                       IUnknown** ppRowset) {
  ClearError();
  if (ppRowset == nullptr || (cRestrictions != 0 && rgRestrictions == nullptr)) return E_INVALIDARG;
  *ppRowset = nullptr;
  if (pUnkOuter != nullptr) return DB_E_NOAGGREGATION;
  if (rguidSchema != DBSCHEMA_COLUMNS) return E_INVALIDARG;
  if (cRestrictions > 4) return DB_E_NOTSUPPORTED;
  CSQLiteConnection::Guard guard(connection_->Mutex());
  CSQLiteRowset::Source source;
  // The query is chosen by this test because a join to a table that does not exist would fail to
  // prepare.
  const bool withDefaults = TableExists(connection_->Handle(), kColumnDefaultsTable);
  HRESULT hr = connection_->Prepare(ColumnsQuery(withDefaults), IID_IDBSchemaRowset, source.statement);
  if (FAILED(hr)) return hr;
  // Restrictions 2 and 3 are table and column. With cRestrictions = 3 the column index lies
  // outside the count and binds NULL, so all columns of the table are listed.
  if (BindRestriction(source.statement.get(), 1, cRestrictions, rgRestrictions, 2) != SQLITE_OK ||
      BindRestriction(source.statement.get(), 2, cRestrictions, rgRestrictions, 3) != SQLITE_OK)
    return E_OUTOFMEMORY;
  source.owner = GetUnknown();
  source.connection = connection_;
  return CSQLiteRowset::Create(std::move(source), riid, ppRowset);
}

STDMETHODIMP CSQLiteSession::GetSchemas(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) {
  ClearError();
  if (pcSchemas != nullptr) *pcSchemas = 0;
  if (prgSchemas != nullptr) *prgSchemas = nullptr;
  if (prgRestrictionSupport != nullptr) *prgRestrictionSupport = nullptr;
  if (pcSchemas == nullptr || prgSchemas == nullptr) return E_INVALIDARG;
  *prgSchemas = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (*prgSchemas == nullptr) return E_OUTOFMEMORY;
  (*prgSchemas)[0] = DBSCHEMA_COLUMNS;
  // The support mask is optional. Its bits 0x4 and 0x8 are positions 2 and 3, the restrictions
  // GetRowset binds. If its allocation fails, the GUID array is freed too, and the count stays 0.
  if (prgRestrictionSupport != nullptr) {
    *prgRestrictionSupport = static_cast<ULONG*>(CoTaskMemAlloc(sizeof(ULONG)));
    if (*prgRestrictionSupport == nullptr) {
      CoTaskMemFree(*prgSchemas);
      *prgSchemas = nullptr;
      return E_OUTOFMEMORY;
    }
    (*prgRestrictionSupport)[0] = 0x4 | 0x8;  // table and column
  }
  *pcSchemas = 1;
  return S_OK;
}

HRESULT CSQLiteSession::EndTransaction(const char* sql, BOOL retaining) {
  CSQLiteConnection::Guard guard(connection_->Mutex());
  if (sqlite3_get_autocommit(connection_->Handle())) return XACT_E_NOTRANSACTION;
  HRESULT hr = Run(sql, IID_ITransaction);
  // Retaining opens the next transaction under the same lock, and isolation_ keeps its level for
  // it. An error from this BEGIN comes after the COMMIT or ROLLBACK has already taken effect; if
  // that statement itself failed, no BEGIN is tried.
  if (SUCCEEDED(hr) && retaining) hr = Run(readOnly_ ? "BEGIN" : "BEGIN IMMEDIATE", IID_ITransaction);
  return hr;
}

STDMETHODIMP CSQLiteSession::Commit(BOOL fRetaining, DWORD, DWORD) {
  ClearError();
  return EndTransaction("COMMIT", fRetaining);
}

STDMETHODIMP CSQLiteSession::Abort(BOID*, BOOL fRetaining, BOOL fAsync) {
  ClearError();
  if (fAsync) return DB_E_NOTSUPPORTED;
  return EndTransaction("ROLLBACK", fRetaining);
}

STDMETHODIMP CSQLiteSession::GetTransactionInfo(XACTTRANSINFO* pinfo) {
  ClearError();
  if (pinfo == nullptr) return E_INVALIDARG;
  *pinfo = XACTTRANSINFO{};
  CSQLiteConnection::Guard guard(connection_->Mutex());
  if (sqlite3_get_autocommit(connection_->Handle())) return XACT_E_NOTRANSACTION;
  // Reports the level recorded by StartTransaction, which may be lower than the serializable one
  // SQLite gives.
  pinfo->isoLevel = isolation_;
  pinfo->grfTCSupported = XACTTC_SYNC;
  return S_OK;
}

STDMETHODIMP CSQLiteSession::GetOptionsObject(ITransactionOptions** ppOptions) {
  ClearError();
  if (ppOptions != nullptr) *ppOptions = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CSQLiteSession::StartTransaction(ISOLEVEL isoLevel, ULONG, ITransactionOptions*,
                                              ULONG* pulTransactionLevel) {
  ClearError();
  if (pulTransactionLevel != nullptr) *pulTransactionLevel = 0;
  switch (isoLevel) {
    case ISOLATIONLEVEL_UNSPECIFIED:
    case ISOLATIONLEVEL_READUNCOMMITTED:
    case ISOLATIONLEVEL_READCOMMITTED:
    case ISOLATIONLEVEL_REPEATABLEREAD:
    case ISOLATIONLEVEL_SERIALIZABLE:
      break;
    default:
      return XACT_E_ISOLATIONLEVEL;
  }
  CSQLiteConnection::Guard guard(connection_->Mutex());
  if (!sqlite3_get_autocommit(connection_->Handle())) return XACT_E_XTIONEXISTS;
  // SQLite's transactions are serializable, which every level asked for is at least.
  const HRESULT hr = Run(readOnly_ ? "BEGIN" : "BEGIN IMMEDIATE", IID_ITransactionLocal);
  if (FAILED(hr)) return hr;
  // Recorded once BEGIN has succeeded, so a refused start leaves the old value. An unspecified
  // level is recorded as serializable, what SQLite provides.
  isolation_ = isoLevel == ISOLATIONLEVEL_UNSPECIFIED ? ISOLATIONLEVEL_SERIALIZABLE : isoLevel;
  if (pulTransactionLevel != nullptr) *pulTransactionLevel = 1;
  return S_OK;
}

STDMETHODIMP CSQLiteSession::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IOpenRowset || riid == IID_IDBCreateCommand || riid == IID_IDBSchemaRowset ||
                 riid == IID_ITransaction || riid == IID_ITransactionLocal
             ? S_OK
             : S_FALSE;
}

}  // namespace platform::oledb
