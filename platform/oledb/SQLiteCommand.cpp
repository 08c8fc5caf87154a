/*
 * Runs one SQL text on a SQLite connection shared with its session. Execute takes the kept
 * statement or prepares the text, binds the parameters and makes the first step; a statement read
 * through a rowset then moves into that rowset, while otherwise it is reset, cleared and kept for
 * the next run. Setting a new text drops the kept statement. Work on statements happens under the
 * connection's mutex, taken after the object's own lock where both are needed.
 */
#include "platform/oledb/SQLiteCommand.h"

#include <cstring>

#include "platform/com/objbase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/JetSqlRewriter.h"
#include "platform/oledb/SQLiteRowset.h"
#include "platform/oledb/ValueBinding.h"

namespace platform::oledb {

void CSQLiteCommand::Attach(IUnknown* session, std::shared_ptr<CSQLiteConnection> connection) {
  session_ = session;
  connection_ = std::move(connection);
}

void CSQLiteCommand::FinalRelease() {
  if (!connection_) return;
  // Finalising a statement touches the connection, which other objects may be using, so the mutex
  // is held. Without Attach there is no connection and nothing prepared.
  CSQLiteConnection::Guard guard(connection_->Mutex());
  prepared_.reset();
}

STDMETHODIMP CSQLiteCommand::Cancel() {
  ClearError();
  return DB_E_NOTSUPPORTED;
}

HRESULT CSQLiteCommand::BindParameters(sqlite3_stmt* statement, DBPARAMS* params) {
  const int wanted = sqlite3_bind_parameter_count(statement);
  if (params == nullptr || params->cParamSets == 0) {
    return wanted == 0 ? S_OK
                       : ReportError(DB_E_PARAMNOTOPTIONAL, IID_ICommand, "The statement's parameters have no values.");
  }
  if (params->cParamSets != 1) return ReportError(DB_E_NOTSUPPORTED, IID_ICommand, "Only one parameter set is run.");
  const auto accessor = accessors_.Find(params->hAccessor);
  if (!accessor || !(accessor->flags & DBACCESSOR_PARAMETERDATA)) return DB_E_BADACCESSORHANDLE;
  auto* record = static_cast<BYTE*>(params->pData);
  if (record == nullptr && !accessor->bindings.empty()) return E_INVALIDARG;
  bool failed = false;
  // The loop goes on after a failure so that each bad parameter with a status part gets its own
  // status in the record.
  for (const DBBINDING& binding : accessor->bindings) {
    DBSTATUS status = DBSTATUS_E_BADACCESSOR;
    // An ordinal beyond the marks keeps DBSTATUS_E_BADACCESSOR: with two marks, ordinal 3 is not
    // passed to SQLite.
    if (binding.iOrdinal <= static_cast<DBORDINAL>(wanted)) {
      status = BindParameter(statement, static_cast<int>(binding.iOrdinal), binding, record);
    }
    if (IsErrorStatus(status)) {
      failed = true;
      if (binding.dwPart & DBPART_STATUS) std::memcpy(record + binding.obStatus, &status, sizeof status);
    }
  }
  return failed ? ReportError(DB_E_ERRORSOCCURRED, IID_ICommand, "A parameter value could not be used.") : S_OK;
}

HRESULT CSQLiteCommand::Prepare(StatementPtr& statement) {
  if (prepared_) {
    // Moving leaves prepared_ empty while the statement is in use; hours_ still holds the value
    // found when this statement was prepared.
    statement = std::move(prepared_);
    return S_OK;
  }
  const std::string text = text::ToUtf8(text_);
  hours_.reset();
  if (dialect_ == DBGUID_READONLYSQL) {
    const HRESULT hr = connection_->Prepare(text, IID_ICommand, statement);
    if (FAILED(hr)) return hr;
    // The check looks at the compiled statement, so a refusal comes before any step has run.
    if (!sqlite3_stmt_readonly(statement.get())) {
      statement.reset();
      return ReportError(DB_E_ERRORSINCOMMAND, IID_ICommand, "The statement would change the database.");
    }
    return S_OK;
  }
  CJetSqlRewriter::Result rewritten;
  if (!CJetSqlRewriter::Rewrite(text, rewritten))
    return ReportError(DB_E_ERRORSINCOMMAND, IID_ICommand, "The stored query's argument must be a whole number.");
  hours_ = rewritten.hours;
  return connection_->Prepare(rewritten.text, IID_ICommand, statement);
}

HRESULT CSQLiteCommand::PrepareBound(DBPARAMS* params, StatementPtr& statement) {
  HRESULT hr = Prepare(statement);
  if (FAILED(hr)) return hr;
  // A purge takes its number from the command text, so the caller's params are not looked at.
  if (hours_) return sqlite3_bind_int(statement.get(), 1, *hours_) == SQLITE_OK ? S_OK : E_FAIL;
  hr = BindParameters(statement.get(), params);
  if (FAILED(hr)) {
    // The failure lies in the values, not in the statement, so it is kept for a retry; clearing it
    // first stops values already bound from reaching the next run.
    sqlite3_clear_bindings(statement.get());
    prepared_ = std::move(statement);
  }
  return hr;
}

STDMETHODIMP CSQLiteCommand::Execute(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                                     IUnknown** ppRowset) {
  ClearError();
  if (pcRowsAffected != nullptr) *pcRowsAffected = -1;
  if (ppRowset != nullptr) *ppRowset = nullptr;
  if (riid != IID_NULL && ppRowset == nullptr) return E_INVALIDARG;
  if (pUnkOuter != nullptr) return DB_E_NOAGGREGATION;
  ObjectLock lock(this);
  if (!hasText_) return DB_E_NOCOMMAND;
  CSQLiteConnection::Guard guard(connection_->Mutex());
  StatementPtr statement;
  HRESULT hr = PrepareBound(pParams, statement);
  if (FAILED(hr)) return hr;
  sqlite3* db = connection_->Handle();
  // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so it is used only if
  // the total moved. After an UPDATE of 5 rows, a CREATE TABLE leaves the total alone and reports
  // 0, not 5.
  const sqlite3_int64 changesBefore = sqlite3_total_changes64(db);
  // One step completes a statement without columns; for a query it only fetches the first row,
  // which is why rc travels on as firstStep.
  const int rc = sqlite3_step(statement.get());
  const bool hasColumns = sqlite3_column_count(statement.get()) > 0;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    hr = connection_->Fail(rc, IID_ICommand);
  } else if (!hasColumns && pcRowsAffected != nullptr) {
    *pcRowsAffected = sqlite3_total_changes64(db) != changesBefore ? sqlite3_changes64(db) : 0;
  }
  if (FAILED(hr) || !hasColumns || riid == IID_NULL) {
    // A statement must be reset and hold no values before it is kept. A query run with IID_NULL
    // also ends here, after its one step.
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
    prepared_ = std::move(statement);
    return hr;
  }
  CSQLiteRowset::Source source;
  source.owner = GetUnknown();
  source.connection = connection_;
  // The statement now belongs to the rowset's source and prepared_ stays empty, so another Execute
  // prepares its own instead of disturbing this rowset.
  source.statement = std::move(statement);
  source.firstStep = rc;
  source.inherited = &accessors_;
  return CSQLiteRowset::Create(std::move(source), riid, ppRowset);
}

STDMETHODIMP CSQLiteCommand::GetDBSession(REFIID riid, IUnknown** ppSession) {
  ClearError();
  if (ppSession == nullptr) return E_INVALIDARG;
  *ppSession = nullptr;
  return session_->QueryInterface(riid, reinterpret_cast<void**>(ppSession));
}

STDMETHODIMP CSQLiteCommand::GetCommandText(GUID* pguidDialect, LPOLESTR* ppwszCommand) {
  ClearError();
  if (ppwszCommand == nullptr) return E_INVALIDARG;
  *ppwszCommand = nullptr;
  ObjectLock lock(this);
  if (!hasText_) return DB_E_NOCOMMAND;
  // The caller owns the copy and frees it with CoTaskMemFree; the extra element is the terminator.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text_.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text_.c_str(), (text_.size() + 1) * sizeof(OLECHAR));
  *ppwszCommand = copy;
  if (pguidDialect != nullptr) *pguidDialect = dialect_;
  return S_OK;
}

STDMETHODIMP CSQLiteCommand::SetCommandText(REFGUID rguidDialect, LPCOLESTR pwszCommand) {
  ClearError();
  if (rguidDialect != DBGUID_DEFAULT && rguidDialect != DBGUID_DBSQL && rguidDialect != DBGUID_READONLYSQL)
    return DB_E_DIALECTNOTSUPPORTED;
  ObjectLock lock(this);
  {
    CSQLiteConnection::Guard guard(connection_->Mutex());
    // Prepare prefers a kept statement over the text, so leaving it here would run the old
    // command.
    prepared_.reset();
  }
  // Null or empty text leaves the command without one, and Execute then answers DB_E_NOCOMMAND.
  hasText_ = pwszCommand != nullptr && *pwszCommand != L'\0';
  text_ = hasText_ ? pwszCommand : L"";
  dialect_ = rguidDialect;
  return S_OK;
}

STDMETHODIMP CSQLiteCommand::AddRefAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
  ClearError();
  return accessors_.AddRef(hAccessor, pcRefCount);
}

STDMETHODIMP CSQLiteCommand::CreateAccessor(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings,
                                            const DBBINDING rgBindings[], DBLENGTH cbRowSize, HACCESSOR* phAccessor,
                                            DBBINDSTATUS rgStatus[]) {
  ClearError();
  return accessors_.Create(dwAccessorFlags, cBindings, rgBindings, cbRowSize, phAccessor, rgStatus, 0, true);
}

STDMETHODIMP CSQLiteCommand::GetBindings(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags,
                                         DBCOUNTITEM* pcBindings, DBBINDING** prgBindings) {
  ClearError();
  return accessors_.GetBindings(hAccessor, pdwAccessorFlags, pcBindings, prgBindings);
}

STDMETHODIMP CSQLiteCommand::ReleaseAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) {
  ClearError();
  return accessors_.Release(hAccessor, pcRefCount);
}

STDMETHODIMP CSQLiteCommand::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_ICommand || riid == IID_ICommandText || riid == IID_IAccessor ? S_OK : S_FALSE;
}

}  // namespace platform::oledb
