#pragma once
// The document's side of the database layer: its connection, its transaction scopes and the change
// bookkeeping the runtime reads, and the two row operations every edit goes through (WriteItem,
// DeleteItem). The product document grows from here; while one exists it is the process's open
// document, whose hooks the database layer calls.
//
// The outermost transaction scope is one database transaction: every row write inside it runs in
// a savepoint of its own, so a failed row rolls back alone and the scope goes on, and the rows and
// their deferred bookkeeping reach the file together when the outermost scope ends. A write outside
// any scope commits by itself, its counter right after it.
//
// An open for writing starts the bookkeeping in one local transaction (counters repaired, table
// numbers given, old deletion records purged); when another program holds the write lock past the
// busy time-out, the open fails with 50002 and nothing is written.

#include <string>

#include "configurator/database/DeletedObjects.h"
#include "configurator/database/IDocumentHooks.h"
#include "configurator/database/ModifiedSequences.h"
#include "configurator/database/QuarnelConfiguratorDBAccess.h"
#include "configurator/database/RowSavepoint.h"
#include "configurator/database/TransactionObjectsManager.h"

class COPCDocument : public IDocumentHooks {
 public:
  // The update hints the views receive when the outermost scope begins and ends.
  enum { kHintTransactionBegin = 13, kHintTransactionEnd = 14 };

  COPCDocument();
  virtual ~COPCDocument();
  COPCDocument(const COPCDocument&) = delete;
  COPCDocument& operator=(const COPCDocument&) = delete;

  CQuarnelConfiguratorDBAccess& GetDBAccess() { return m_dbAccess; }

  // The values a new row of the table starts with: each column's database default (a string
  // resource's text where the default names one) converted to the column's type; empty for a
  // column without a default, NULL for an unnamed binding.
  CRowValues NewRowValues(CDataAccessBase& table);
  // Writes one row: a new row first takes its ID from the table's sequence, a table with a
  // Sequence column its next change number; the values written are left in newValues. Throws
  // COLEDBException (the row unsaved) when an ID, a change number or the row cannot be written.
  // False when there was nothing to write.
  bool WriteItem(CDataAccessBase& table, const CRowValues& oldValues, CRowValues& newValues, bool insert);
  // Deletes a saved row (inside a scope of kind 30) and records the deletion. Throws COLEDBException.
  void DeleteItem(CDataAccessBase& table, const CRowValues& storedValues);
  // Counts a change in the innermost scope; false when none is open.
  bool IsInTransaction() { return m_transactions.CountChange(); }
  // Ends every open scope (writing the bookkeeping) and closes the connection.
  void OnCloseDocument();

  // IDocumentHooks
  CTransactionObjectsManager& GetTransactionManager() override { return m_transactions; }
  CDBConnect* GetDBConnect() override { return &m_dbAccess; }
  void InitBookkeeping(const CSession& session) override;
  void ReleaseBookkeeping() override;
  void OnTransactionBegin() override;
  void OnTransactionEnd(int totalChangeCount) override;
  CComVariant EvaluateColumnDefault(const std::string& defaultText) override;

  // The views' update hints (13 and 14 around the outermost scope); the views of the product
  // document receive them.
  virtual void UpdateAllViews(int) {}

  CModifiedSequences& GetModifiedSequences() { return m_modified; }
  CDeletedObjects& GetDeletedObjects() { return m_deleted; }

 private:
  // Writes the bookkeeping that waits for the outermost scope, then ends its transaction.
  void EndScopeTransaction();

  CModifiedSequences m_modified;
  CDeletedObjects m_deleted;
  CTransactionObjectsManager m_transactions;
  CSavepointCommands m_savepoints;
  CQuarnelConfiguratorDBAccess m_dbAccess;
  bool m_scopeTransaction = false;
};
