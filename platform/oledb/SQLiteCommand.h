#pragma once
// A command of the SQLite provider: one statement text, run on its session's connection.
//
// Dialects: DBGUID_DEFAULT and DBGUID_DBSQL take the system's SQL, with the three forms SQLite
// lacks rewritten (JetSqlRewriter.h); DBGUID_READONLYSQL takes one statement as it stands and
// refuses it unless it leaves the database unchanged. Every text holds exactly one statement.
// Parameters are the "?" marks, by position, bound through a parameter accessor of this command
// (DBACCESSOR_PARAMETERDATA, input only); their values never become part of the SQL text.
//
// Execute answers a rowset for a statement with result columns when one is asked for, and the
// rows a statement without columns changed (-1 for a query). A parameter value that cannot be
// bound answers DB_E_ERRORSOCCURRED with its status set and runs nothing.

#include <memory>
#include <optional>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/errorinfo.h"
#include "platform/oledb/AccessorTable.h"
#include "platform/oledb/SQLiteConnection.h"
#include "platform/oledb/oledb.h"

namespace platform::oledb {

class CSQLiteCommand : public CComObjectRootEx<CComMultiThreadModel>,
                       public ICommandText,
                       public IAccessor,
                       public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CSQLiteCommand)
  COM_INTERFACE_ENTRY(ICommandText)
  COM_INTERFACE_ENTRY2(ICommand, ICommandText)
  COM_INTERFACE_ENTRY(IAccessor)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  // Once, right after creation: the session (kept alive) and its connection.
  void Attach(IUnknown* session, std::shared_ptr<CSQLiteConnection> connection);
  void FinalRelease();

  STDMETHOD(Cancel)() override;
  STDMETHOD(Execute)(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                     IUnknown** ppRowset) override;
  STDMETHOD(GetDBSession)(REFIID riid, IUnknown** ppSession) override;
  STDMETHOD(GetCommandText)(GUID* pguidDialect, LPOLESTR* ppwszCommand) override;
  STDMETHOD(SetCommandText)(REFGUID rguidDialect, LPCOLESTR pwszCommand) override;

  STDMETHOD(AddRefAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override;
  STDMETHOD(CreateAccessor)(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings, const DBBINDING rgBindings[],
                            DBLENGTH cbRowSize, HACCESSOR* phAccessor, DBBINDSTATUS rgStatus[]) override;
  STDMETHOD(GetBindings)(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                         DBBINDING** prgBindings) override;
  STDMETHOD(ReleaseAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override;

  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

 private:
  // The prepared statement of the text, its parameters bound: the one kept from the last run
  // when there is one, so that a command run many times is prepared once.
  HRESULT PrepareBound(DBPARAMS* params, StatementPtr& statement);
  HRESULT Prepare(StatementPtr& statement);
  HRESULT BindParameters(sqlite3_stmt* statement, DBPARAMS* params);

  CComPtr<IUnknown> session_;
  std::shared_ptr<CSQLiteConnection> connection_;
  CAccessorTable accessors_;
  bool hasText_ = false;
  GUID dialect_ = DBGUID_DEFAULT;
  std::wstring text_;
  StatementPtr prepared_;  // kept between runs without a rowset; reset, with no values bound
  std::optional<LONG> hours_;  // the purge's argument, for a kept statement
};

}  // namespace platform::oledb
