#pragma once
// A rowset of the SQLite provider: the rows of one prepared statement, forward only, one row
// held at a time.
//
// GetNextRows fetches the next row (S_OK), answers DB_S_ENDOFROWSET with no row at the end, and
// DB_E_ROWSNOTRELEASED while the previous row is still held; asked for more than one row it
// answers one with DB_S_ROWLIMITEXCEEDED. At the end the statement is reset, so that a rowset
// left open holds no lock on the file. GetData moves the held row's columns into the caller's
// record as the accessor's bindings say (ValueBinding.h): S_OK, DB_S_ERRORSOCCURRED when some
// value was truncated or failed, DB_E_ERRORSOCCURRED when every value failed. IColumnsInfo types
// a column by its declared type, and an expression (COUNT(*), MAX(...)) by the value at hand, so
// that a consumer can bind a single value it did not declare; DBTYPE_VARIANT where there is none.
//
// A table rowset opened for inserting also answers InsertRow: bound columns whose status is
// DBSTATUS_S_DEFAULT or DBSTATUS_S_IGNORE are left out, so that the database gives them their
// default. Other rowsets answer DB_E_NOTSUPPORTED; no rowset changes or deletes rows.

#include <memory>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/errorinfo.h"
#include "platform/oledb/AccessorTable.h"
#include "platform/oledb/SQLiteConnection.h"
#include "platform/oledb/oledb.h"

namespace platform::oledb {

inline constexpr HRESULT DB_S_ROWLIMITEXCEEDED = 0x00040EC0;

class CSQLiteRowset : public CComObjectRootEx<CComMultiThreadModel>,
                      public IRowset,
                      public IAccessor,
                      public IColumnsInfo,
                      public IRowsetChange,
                      public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CSQLiteRowset)
  COM_INTERFACE_ENTRY(IRowset)
  COM_INTERFACE_ENTRY(IAccessor)
  COM_INTERFACE_ENTRY(IColumnsInfo)
  COM_INTERFACE_ENTRY(IRowsetChange)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  struct Source {
    CComPtr<IUnknown> owner;  // the command or session, kept alive with the rowset
    std::shared_ptr<CSQLiteConnection> connection;
    StatementPtr statement;
    int firstStep = 0;              // SQLITE_ROW or SQLITE_DONE when the first step was taken, else 0
    std::string insertTable;        // the table InsertRow writes to; empty: not insertable
    const CAccessorTable* inherited = nullptr;  // the command's row accessors
  };
  static HRESULT Create(Source source, REFIID riid, IUnknown** ppRowset);
  void FinalRelease();

  STDMETHOD(AddRefRows)(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                        DBROWSTATUS rgRowStatus[]) override;
  STDMETHOD(GetData)(HROW hRow, HACCESSOR hAccessor, void* pData) override;
  STDMETHOD(GetNextRows)(HCHAPTER hReserved, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows, DBCOUNTITEM* pcRowsObtained,
                         HROW** prghRows) override;
  STDMETHOD(ReleaseRows)(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS rgRowOptions[],
                         DBREFCOUNT rgRefCounts[], DBROWSTATUS rgRowStatus[]) override;
  STDMETHOD(RestartPosition)(HCHAPTER hReserved) override;

  STDMETHOD(AddRefAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override;
  STDMETHOD(CreateAccessor)(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings, const DBBINDING rgBindings[],
                            DBLENGTH cbRowSize, HACCESSOR* phAccessor, DBBINDSTATUS rgStatus[]) override;
  STDMETHOD(GetBindings)(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                         DBBINDING** prgBindings) override;
  STDMETHOD(ReleaseAccessor)(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override;

  STDMETHOD(GetColumnInfo)(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) override;
  STDMETHOD(MapColumnIDs)(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) override;

  STDMETHOD(DeleteRows)(HCHAPTER hReserved, DBCOUNTITEM cRows, const HROW rghRows[], DBROWSTATUS rgRowStatus[]) override;
  STDMETHOD(SetData)(HROW hRow, HACCESSOR hAccessor, void* pData) override;
  STDMETHOD(InsertRow)(HCHAPTER hReserved, HACCESSOR hAccessor, void* pData, HROW* phRow) override;

  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) override;

 private:
  enum class State { Stepping, FirstPending, End };
  bool IsHeld(HROW row) const { return rowRefs_ > 0 && row == currentRow_; }

  Source source_;
  DBORDINAL columns_ = 0;
  CAccessorTable accessors_;
  State state_ = State::Stepping;
  HROW currentRow_ = DB_NULL_HROW;
  DBREFCOUNT rowRefs_ = 0;
};

}  // namespace platform::oledb
