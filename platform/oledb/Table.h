#pragma once
// A consumer table: the rows of one table opened by name on a session (IOpenRowset), read
// through the accessor like a command's rows. Opened with the rowset properties
// DBPROP_IRowsetChange = true and DBPROP_UPDATABILITY = DBPROPVAL_UP_INSERT it also inserts
// rows (Insert); bound columns whose status is DBSTATUS_S_DEFAULT take the database's default.
// A table that does not exist answers DB_E_NOTABLE.

#include "platform/oledb/Accessor.h"
#include "platform/oledb/AccessorRowset.h"
#include "platform/oledb/Session.h"

template <class TAccessor = CNoAccessor, template <class> class TRowset = CRowset>
class CTable : public CAccessorRowset<TAccessor, TRowset> {
 public:
  HRESULT Open(const CSession& session, LPCWSTR wszTableName, DBPROPSET* pPropSet = nullptr, ULONG ulPropSets = 1) {
    this->Close();
    if (!session.m_spOpenRowset) return E_UNEXPECTED;
    if (wszTableName == nullptr) return E_INVALIDARG;
    DBID table{};
    table.eKind = DBKIND_NAME;
    table.uName.pwszName = const_cast<LPOLESTR>(wszTableName);
    const HRESULT hr = session.m_spOpenRowset->OpenRowset(nullptr, &table, nullptr, this->GetIID(),
                                                          pPropSet != nullptr ? ulPropSets : 0, pPropSet,
                                                          this->GetInterfacePtr());
    if (FAILED(hr)) return hr;
    const HRESULT bound = this->Bind();
    return FAILED(bound) ? bound : hr;
  }
};
