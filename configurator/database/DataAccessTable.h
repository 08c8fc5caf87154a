#pragma once
// The command side of a table class: the table definition joined with an OLE DB command over the
// table's row accessor, whose record is the row buffer the descriptors' offsets point into.
//
//   class CPortsDAB : public CDataAccessTable<CPortsAccessor> { ... the field map and constants ... };

#include "configurator/database/DataAccessBase.h"
#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"

template <class TRecord>
class CDataAccessTable : public CDataAccessBase, protected CCommand<CAccessor<TRecord>> {
  using Command = CCommand<CAccessor<TRecord>>;

 public:
  ~CDataAccessTable() override { CloseRowset(); }

  HRESULT GetColumnInfo(ULONG* count, DAColumnDesc* columns) override {
    std::vector<DBBINDING> bindings;
    TRecord::GetColumnBindings(bindings);
    return ApplyFieldMap(count, columns, bindings, FieldMap());
  }
  void* GetRecordBuffer() override { return static_cast<TRecord*>(this); }
  HRESULT OpenCommand(const CSession& session, const std::string& text, DBROWCOUNT* rowsAffected,
                      const GUID& dialect, bool bind) override {
    return Command::Open(session, platform::text::ToWide(text).c_str(), nullptr, rowsAffected, dialect, bind);
  }
  void CloseCommand() override {
    Command::Close();
    Command::ReleaseCommand();
  }
  void ClearRecord() override { Command::ClearRecord(); }
  void FreeRecordMemory() override { Command::FreeRecordMemory(); }
  ICommand* GetCommand() const override { return Command::m_spCommand; }
  IRowset* GetRowset() const override { return Command::GetInterface(); }
  IRowset** GetRowsetRef() override { return &this->m_spRowset.p; }
  HRESULT FetchNext() override {
    const HRESULT hr = Command::MoveNext();
    return hr == DB_S_ERRORSOCCURRED ? S_OK : hr;
  }

 protected:
  // The named columns in field-map order.
  virtual std::vector<SFieldMapEntry> FieldMap() const = 0;
};
