#pragma once
// The rowset side of a consumer command or table: a forward-only rowset read one row at a time
// into the accessor's record (CRowset), or none at all for statements without rows (CNoRowset).
// CNoMultipleResults marks a command that returns one result.

#include "platform/com/ComPtr.h"
#include "platform/oledb/oledb.h"

class CNoMultipleResults {};

template <class TAccessor>
class CRowset {
 public:
  CRowset() = default;
  CRowset(const CRowset&) = delete;
  CRowset& operator=(const CRowset&) = delete;
  ~CRowset() { Close(); }

  static const IID& GetIID() { return IID_IRowset; }
  IUnknown** GetInterfacePtr() { return reinterpret_cast<IUnknown**>(&m_spRowset); }
  IRowset* GetInterface() const { return m_spRowset; }
  void SetAccessor(TAccessor* pAccessor) { m_pAccessor = pAccessor; }

  // Reads the next row into the record through every column accessor: S_OK, DB_S_ENDOFROWSET
  // after the last row (the record then keeps the last row's values), DB_S_ERRORSOCCURRED when
  // a value was truncated or could not be read (see the statuses), or the failure.
  HRESULT MoveNext() {
    if (!m_spRowset) return E_UNEXPECTED;
    ReleaseRows();
    m_pAccessor->FreeRecordMemory();
    HROW* rows = &m_hRow;
    DBCOUNTITEM obtained = 0;
    HRESULT hr = m_spRowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &obtained, &rows);
    if (hr != S_OK) return hr;
    if (obtained == 0) return DB_S_ENDOFROWSET;
    for (ULONG i = 0; i < m_pAccessor->GetNumAccessors(); ++i) {
      const HRESULT data = m_spRowset->GetData(m_hRow, m_pAccessor->GetHAccessor(i), m_pAccessor->GetBuffer());
      if (data != S_OK) hr = data;
      if (FAILED(data)) break;
    }
    return hr;
  }

  // Inserts the record as a new row through accessor nAccessor (a table opened for inserting);
  // columns whose status is DBSTATUS_S_DEFAULT take the database's default.
  HRESULT Insert(ULONG nAccessor = 0) {
    if (!m_spRowset) return E_UNEXPECTED;
    CComPtr<IRowsetChange> change;
    const HRESULT hr = m_spRowset.QueryInterface(&change);
    if (FAILED(hr)) return hr;
    return change->InsertRow(DB_NULL_HCHAPTER, m_pAccessor->GetHAccessor(nAccessor), m_pAccessor->GetBuffer(),
                             nullptr);
  }

  HRESULT ReleaseRows() {
    if (m_hRow == DB_NULL_HROW) return S_OK;
    const HRESULT hr = m_spRowset->ReleaseRows(1, &m_hRow, nullptr, nullptr, nullptr);
    m_hRow = DB_NULL_HROW;
    return hr;
  }

  void Close() {
    if (!m_spRowset) return;
    ReleaseRows();
    m_spRowset.Release();
  }

  CComPtr<IRowset> m_spRowset;
  HROW m_hRow = DB_NULL_HROW;

 private:
  TAccessor* m_pAccessor = nullptr;
};

// For statements without rows: the command asks for no rowset.
template <class TAccessor>
class CNoRowset {
 public:
  static const IID& GetIID() { return IID_NULL; }
  IUnknown** GetInterfacePtr() { return nullptr; }
  IUnknown* GetInterface() const { return nullptr; }
  void SetAccessor(TAccessor*) {}
  void Close() {}
};
