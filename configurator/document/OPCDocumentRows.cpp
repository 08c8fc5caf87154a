// The document's rows below its tree: writes in savepoints of their own, the change bookkeeping
// the runtime reads, and the scopes' transaction.

#include "configurator/database/ColumnDefaults.h"
#include "configurator/database/DatabaseTrace.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/document/OPCDocument.h"

LONG COPCDocument::TakeSequenceNumber(CDataAccessBase& table) {
  return m_modified.NextSequenceNumber(table.GetSequenceName());
}

bool COPCDocument::SaveRowInScope(CDataAccessBase& table, const CRowValues& oldValues, CRowValues& newValues,
                                  bool insert) {
  const CSession& session = m_dbAccess.GetSession();
  CRowSavepoint savepoint(m_savepoints, session);
  const bool written = table.SaveRow(session, oldValues, newValues, insert);
  savepoint.Release();
  return written;
}

bool COPCDocument::WriteRow(CDataAccessBase& table, const CRowValues& oldValues, CRowValues& newValues, bool insert) {
  bool written = false;
  try {
    // Numbers are taken before the row's savepoint: a failed row must not give them back.
    int idPosition = -1;
    if (insert && table.GetIDColumn(&idPosition) != nullptr && idPosition < static_cast<int>(newValues.size()))
      newValues[idPosition] = GetNewID(table.GetBaseTableName());
    int sequencePosition = -1;
    if (table.GetSequenceColumn(&sequencePosition) != nullptr &&
        sequencePosition < static_cast<int>(newValues.size())) {
      const LONG number = TakeSequenceNumber(table);
      if (number == -1) {
        std::optional<COLEDBException> failure = m_modified.TakeFailure();
        if (!failure) failure.emplace(nullptr, GUID_NULL);
        throw *failure;
      }
      newValues[sequencePosition] = CComVariant(number);
    }
    written = SaveRowInScope(table, oldValues, newValues, insert);
  } catch (...) {
    if (!m_transactions.IsOpen()) m_modified.Flush();
    throw;
  }
  if (!m_transactions.IsOpen()) m_modified.Flush();
  return written;
}

void COPCDocument::DeleteRow(CDataAccessBase& table, const CRowValues& storedValues) {
  CTransactionOb scope(this, CTransactionOb::kDelete);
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
  m_scopeTransaction = m_dbAccess.IsConnected() && !m_dbAccess.IsReadOnly() &&
                       SUCCEEDED(m_dbAccess.GetSession().StartTransaction(ISOLATIONLEVEL_READCOMMITTED));
  if (m_dbAccess.IsConnected() && !m_dbAccess.IsReadOnly() && !m_scopeTransaction)
    DatabaseTrace("Can't begin the transaction of a scope; its rows commit one by one");
  UpdateAllViews(nullptr, kHintTransactionBegin);
}

void COPCDocument::OnTransactionEnd(int) {
  EndScopeTransaction();
  UpdateAllViews(nullptr, kHintTransactionEnd);
}

void COPCDocument::EndScopeTransaction() {
  m_deleted.FlushSequences();
  m_modified.Flush();
  if (!m_scopeTransaction) return;
  m_scopeTransaction = false;
  const CSession& session = m_dbAccess.GetSession();
  const bool committed = SUCCEEDED(session.Commit(FALSE, XACTTC_SYNC));
  if (!committed) {
    DatabaseTrace("Can't commit the transaction of a scope; its rows are rolled back");
    session.Abort();
  }
  m_modified.ConfirmCommit(committed);
}

CComVariant COPCDocument::EvaluateColumnDefault(const std::string& defaultText) {
  // Only literals: the opened file is outside input, and a default that is none is never run.
  return EvaluateDefaultValue(defaultText, nullptr);
}
