#pragma once
// A session of the SQLite provider: one connection of its own, on which its commands, table
// rowsets, schema rowsets and its local transaction run.
//
// Transactions: StartTransaction begins one (BEGIN IMMEDIATE on a writable connection, so that
// a writer waits for the lock at the start, not at its first write); nesting is refused with
// XACT_E_XTIONEXISTS; Commit and Abort answer XACT_E_NOTRANSACTION outside one and may retain;
// GetTransactionInfo tells whether one is open (XACT_E_NOTRANSACTION when not).
//
// OpenRowset opens a table by name (DB_E_NOTABLE when it does not exist) for reading; asked for
// IRowsetChange it also inserts rows (see CSQLiteRowset). The COLUMNS schema rowset takes the
// restrictions catalog, schema, table and column (the first two ignored) and answers zero rows
// for a table that does not exist.

#include <memory>

#include "platform/com/ComObject.h"
#include "platform/com/errorinfo.h"
#include "platform/oledb/SQLiteConnection.h"
#include "platform/oledb/oledb.h"

namespace platform::oledb {

class CSQLiteDataSource;

class CSQLiteSession : public CComObjectRootEx<CComMultiThreadModel>,
                       public IOpenRowset,
                       public IDBCreateCommand,
                       public IDBSchemaRowset,
                       public ITransactionLocal,
                       public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CSQLiteSession)
  COM_INTERFACE_ENTRY(IOpenRowset)
  COM_INTERFACE_ENTRY(IDBCreateCommand)
  COM_INTERFACE_ENTRY(IDBSchemaRowset)
  COM_INTERFACE_ENTRY(ITransactionLocal)
  COM_INTERFACE_ENTRY2(ITransaction, ITransactionLocal)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  void FinalRelease();

  // Once, right after creation: the data source (kept alive) and the session's connection.
  void Attach(CSQLiteDataSource* dataSource, std::shared_ptr<CSQLiteConnection> connection, bool readOnly);

  STDMETHOD(OpenRowset)(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid, ULONG cPropertySets,
                        DBPROPSET rgPropertySets[], IUnknown** ppRowset) override;
  STDMETHOD(CreateCommand)(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) override;
  STDMETHOD(GetRowset)(IUnknown* pUnkOuter, REFGUID rguidSchema, ULONG cRestrictions, const VARIANT rgRestrictions[],
                       REFIID riid, ULONG cPropertySets, DBPROPSET rgPropertySets[], IUnknown** ppRowset) override;
  STDMETHOD(GetSchemas)(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) override;
  STDMETHOD(Commit)(BOOL fRetaining, DWORD grfTC, DWORD grfRM) override;
  STDMETHOD(Abort)(BOID* pboidReason, BOOL fRetaining, BOOL fAsync) override;
  STDMETHOD(GetTransactionInfo)(XACTTRANSINFO* pinfo) override;
  STDMETHOD(GetOptionsObject)(ITransactionOptions** ppOptions) override;
  STDMETHOD(StartTransaction)(ISOLEVEL isoLevel, ULONG isoFlags, ITransactionOptions* pOtherOptions,
                              ULONG* pulTransactionLevel) override;
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

 private:
  // Runs a statement without rows on the connection; failures posted for iid.
  HRESULT Run(const char* sql, REFIID iid);
  HRESULT EndTransaction(const char* sql, BOOL retaining);

  CComPtr<IUnknown> dataSourceUnknown_;
  CSQLiteDataSource* dataSource_ = nullptr;
  std::shared_ptr<CSQLiteConnection> connection_;
  bool readOnly_ = false;
  ISOLEVEL isolation_ = ISOLATIONLEVEL_READCOMMITTED;
};

}  // namespace platform::oledb
