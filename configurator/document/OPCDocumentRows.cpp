// The document's rows below its tree: writes in savepoints of their own, the change bookkeeping
// the runtime reads, and the scopes' transaction with what a failed commit of it does.

#include <algorithm>

#include "configurator/database/ColumnDefaults.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/DatabaseTrace.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/RowTransaction.h"
#include "platform/ui/core/framework.h"

LONG COPCDocument::TakeSequenceNumber(CDataAccessBase& table) {
  return m_modified.NextSequenceNumber(table.GetSequenceName());
}

bool COPCDocument::SaveRowInScope(CDataAccessBase& table, const CRowValues& oldValues, CRowValues& newValues,
                                  bool insert) {
  const CSession& session = m_dbAccess.GetSession();
  // A row written by one statement needs no savepoint: the database undoes a failed statement
  // by itself and keeps the transaction. Array values and computed columns take more than one.
  const bool oneStatement =
      !table.HasComputedColumns &&
      std::none_of(newValues.begin(), newValues.end(), [](const CComVariant& value) { return value.vt & VT_ARRAY; });
  std::optional<CRowSavepoint> savepoint;
  if (!oneStatement) savepoint.emplace(m_savepoints, session);
  const bool written = table.SaveRow(session, oldValues, newValues, insert);
  if (savepoint) savepoint->Release();
  EndRowTransaction(true);
  return written;
}

bool COPCDocument::WriteRow(CDataAccessBase& table, const CRowValues& oldValues, CRowValues& newValues, bool insert) {
  CRowTransaction transaction(*this);
  // Numbers are taken before the row's savepoint: a failed row must not give them back.
  int idPosition = -1;
  if (insert && table.GetIDColumn(&idPosition) != nullptr && idPosition < static_cast<int>(newValues.size()))
    newValues[idPosition] = GetNewID(table.GetBaseTableName());
  int sequencePosition = -1;
  if (table.GetSequenceColumn(&sequencePosition) != nullptr && sequencePosition < static_cast<int>(newValues.size())) {
    const LONG number = TakeSequenceNumber(table);
    if (number == -1) {
      std::optional<COLEDBException> failure = m_modified.TakeFailure();
      if (!failure) failure.emplace(nullptr, GUID_NULL);
      throw *failure;
    }
    newValues[sequencePosition] = CComVariant(number);
  }
  return SaveRowInScope(table, oldValues, newValues, insert);
}

void COPCDocument::ReserveIDsAhead(const CDataAccessBase& table, long coming) {
  CIDsBase* ids = m_dbAccess.GetIDAllocator();
  if (ids == nullptr || !m_transactions.IsOpen() || coming < 2) return;
  const std::string& sequence = table.GetBaseTableName();
  if (ids->CachedCount(sequence) > 0) return;
  try {
    // Inside the scope's transaction: its failed commit is what forgets the block.
    BeginScopeWrite();
    ids->PreReserveIDs(sequence, std::min(coming, kIDBlock));
  } catch (const COLEDBException&) {
    DatabaseTrace("Can't reserve IDs ahead from sequence '" + sequence + "'");
  }
}

bool COPCDocument::BeginRowTransaction() {
  const bool inScope = m_transactions.IsOpen();
  if (inScope && m_scopeFailure) throw *m_scopeFailure;
  // Nothing to begin inside a scope that has its transaction, or inside a row's (a scope opened
  // while a row is written rides on the row's transaction).
  if ((inScope && m_scopeTransaction) || m_rowTransaction || !m_dbAccess.IsConnected() || m_dbAccess.IsReadOnly())
    return false;
  const CSession& session = m_dbAccess.GetSession();
  XACTTRANSINFO info{};
  if (session.GetTransactionInfo(&info) == S_OK) return false;
  if (FAILED(session.StartTransaction(ISOLATIONLEVEL_READCOMMITTED))) {
    COLEDBException failure = WriteFailure(session, IID_ITransactionLocal);
    // Rows written one by one beside another writer would share its change numbers: every row
    // of the scope is refused.
    if (inScope) {
      DatabaseTrace("Can't begin the transaction of a scope; its rows are refused");
      m_scopeFailure = failure;
    }
    throw failure;
  }
  if (inScope) {
    m_scopeTransaction = true;
    return false;
  }
  m_rowTransaction = true;
  return true;
}

void COPCDocument::EndRowTransaction(bool report) {
  if (!m_rowTransaction) return;
  m_rowTransaction = false;
  m_modified.Flush();
  const CSession& session = m_dbAccess.GetSession();
  if (SUCCEEDED(session.Commit(FALSE, XACTTC_SYNC))) {
    m_modified.ConfirmCommit(true);
    return;
  }
  COLEDBException failure = WriteFailure(session, IID_ITransaction);
  session.Abort();
  m_modified.ConfirmCommit(false);
  if (CIDsBase* ids = m_dbAccess.GetIDAllocator()) ids->ForgetAll();
  if (report) throw failure;
  DatabaseTrace("Can't commit the transaction of a row; it is rolled back");
}

COLEDBException COPCDocument::WriteFailure(const CSession& session, const IID& iid) {
  COLEDBException failure(session.m_spOpenRowset, iid);
  if (failure.IsBusy()) {
    std::string path;
    m_dbAccess.GetDataSourcePath(path);
    failure.AddError(50012, {path});
  }
  return failure;
}

void COPCDocument::DeleteRow(CDataAccessBase& table, const CRowValues& storedValues) {
  CTransactionOb scope(this, CTransactionOb::kDelete);
  // Refused at once when the scope could not have its transaction.
  CRowTransaction transaction(*this);
  const CSession& session = m_dbAccess.GetSession();
  CRowSavepoint savepoint(m_savepoints, session);
  table.ExecuteCommand(session, table.BuildDelete(&storedValues));
  m_deleted.RecordDeletion(table, storedValues, m_transactions.IsOpen());
  savepoint.Release();
}

void COPCDocument::InitBookkeeping(const CSession& session) {
  if (m_dbAccess.IsReadOnly()) return;
  std::vector<CDataAccessBase*> tables;
  for (CDataAccessBase* table : m_dbAccess.GetSchema().Tables) {
    if (!table->IsClone() && table->GetSequenceColumn() != nullptr) tables.push_back(table);
  }
  if (tables.empty()) return;
  std::string path;
  m_dbAccess.GetDataSourcePath(path);
  // One write lock for the whole repair: it is all written, or the open fails.
  if (FAILED(session.StartTransaction(ISOLATIONLEVEL_READCOMMITTED)))
    ThrowOleDbException(session.m_spOpenRowset, IID_ITransaction, 50002, {path});
  m_deleted.LoadTableIDs(session);
  m_modified.Begin(session);
  for (CDataAccessBase* table : tables) {
    m_modified.SyncTableSequence(*table);
    m_deleted.EnsureTableID(*table);
    m_deleted.SyncDeletedSequence(table->GetDeletedSequenceName());
  }
  m_deleted.ClearOlderThan(1);
  if (FAILED(session.Commit(FALSE, XACTTC_SYNC))) {
    COLEDBException failure(session.m_spOpenRowset, IID_ITransaction);
    session.Abort();
    m_modified.End();
    m_deleted.Close();
    failure.AddError(50002, {path});
    throw failure;
  }
}

void COPCDocument::ReleaseBookkeeping() {
  m_modified.End();
  m_deleted.Close();
  m_savepoints.Reset();
}

void COPCDocument::OnTransactionBegin() {
  // The write lock is taken by the scope's first row (BeginRowTransaction): a scope that has not
  // written yet, as a drag's until its drop, keeps no other program from writing, another window
  // of this program on the same database included.
  m_scopeFailure.reset();
  m_scopeTransaction = false;
  m_commitFailure.reset();
  UpdateAllViews(nullptr, kHintTransactionBegin);
}

void COPCDocument::OnTransactionEnd(int) {
  EndScopeTransaction();
  UpdateAllViews(nullptr, kHintTransactionEnd);
}

void COPCDocument::EndScopeTransaction() {
  m_scopeFailure.reset();
  m_deleted.FlushSequences();
  m_modified.Flush();
  if (!m_scopeTransaction) return;
  m_scopeTransaction = false;
  const CSession& session = m_dbAccess.GetSession();
  const bool committed = SUCCEEDED(session.Commit(FALSE, XACTTC_SYNC));
  if (!committed) {
    DatabaseTrace("Can't commit the transaction of a scope; its rows are rolled back");
    // Taken before the rollback replaces the provider's records; said once the scope has closed.
    m_commitFailure.emplace(session.m_spOpenRowset, IID_ITransaction);
    session.Abort();
    if (CIDsBase* ids = m_dbAccess.GetIDAllocator()) ids->ForgetAll();
  }
  m_modified.ConfirmCommit(committed);
}

void COPCDocument::OnTransactionClosed() {
  if (!m_commitFailure) return;
  const COLEDBException failure = *m_commitFailure;
  m_commitFailure.reset();
  ++m_failedCommits;
  ReportFailedCommit(failure);
}

void COPCDocument::BeginScopeWrite() {
  if (m_transactions.IsOpen()) BeginRowTransaction();
}

bool COPCDocument::EndScope(CTransactionOb& scope) {
  const unsigned failed = m_failedCommits;
  scope.End();
  return m_failedCommits == failed;
}

void COPCDocument::CloseScopes() {
  m_closingScopes = true;
  m_transactions.CloseAll(true);
  m_transactions.SetDocument(this);
  m_closingScopes = false;
}

void COPCDocument::ReportFailedCommit(const COLEDBException& failure) {
  std::string path;
  m_dbAccess.GetDataSourcePath(path);
  std::string message = FormatDatabaseString(m_deletingStoredMove ? 50247 : 50239, {path});
  // The box comes over views that show only what is stored; a change typed on the form and not
  // applied stays on it, and the failure is told before the change is asked about. An object never
  // stored has no row to be found again by: its change is asked about before the reload drops it.
  bool kept = false;
  if (!m_closingScopes && IsConnected()) {
    if (IsModified() && !GetRowKey(GetCurrentItem()).IsValid()) {
      ReloadTreeAfterAsking();
    } else {
      kept = ReloadTreeKeepingEdit(IsModified() != FALSE);
    }
  }
  if (kept) message += " " + DatabaseString(50248);
  const std::string reason = failure.GetFullMessage(true);
  if (!reason.empty()) message += "\n\n" + reason.substr(0, reason.find_last_not_of("\r\n") + 1);
  DocumentMessageBox(message, MB_OK | MB_ICONERROR);
  if (kept) AskAboutKeptEdit();
  // Set after the question, whose failed save would leave its own.
  m_lastError = message;
}

CComVariant COPCDocument::EvaluateColumnDefault(const std::string& defaultText) {
  // Only literals: the opened file is outside input, and a default that is none is never run.
  return EvaluateDefaultValue(defaultText, nullptr);
}
