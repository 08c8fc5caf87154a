#pragma once
// A schema rowset read through an accessor: CRestrictions<TAccessor, n, &schema> opens the
// schema rowset with up to n text restrictions (null: unrestricted) and binds its columns.
// CColumns is the COLUMNS schema rowset (restrictions: catalog, schema, table, column), read
// into CColumnsInfo.

#include "platform/oledb/Accessor.h"
#include "platform/oledb/AccessorRowset.h"
#include "platform/oledb/Session.h"

// Opens the schema rowset with the restrictions on the session into *ppRowset.
HRESULT OpenSchemaRowset(const CSession& session, REFGUID schema, ULONG count, const LPCWSTR restrictions[],
                         IUnknown** ppRowset);

template <class TAccessor, ULONG nRestrictions, const GUID* pguid>
class CRestrictions : public CAccessorRowset<TAccessor, CRowset> {
  static_assert(nRestrictions >= 1 && nRestrictions <= 4);

 public:
  HRESULT Open(const CSession& session, LPCWSTR lpszParam1 = nullptr, LPCWSTR lpszParam2 = nullptr,
               LPCWSTR lpszParam3 = nullptr, LPCWSTR lpszParam4 = nullptr, bool bBind = true) {
    this->Close();
    const LPCWSTR restrictions[4] = {lpszParam1, lpszParam2, lpszParam3, lpszParam4};
    const HRESULT hr = OpenSchemaRowset(session, *pguid, nRestrictions, restrictions, this->GetInterfacePtr());
    if (FAILED(hr) || !bBind) return hr;
    const HRESULT bound = this->Bind();
    return FAILED(bound) ? bound : hr;
  }
};

// One row of the COLUMNS schema rowset, bound by the rowset's standard ordinals. Texts that do
// not fit are cut (their status says so).
struct CColumnsInfo {
  WCHAR m_szTableName[129];
  WCHAR m_szColumnName[129];
  LONG m_nOrdinalPosition;
  VARIANT_BOOL m_bColumnHasDefault;
  WCHAR m_szColumnDefault[256];
  DBSTATUS m_ColumnDefaultStatus;
  LONG m_nColumnFlags;
  VARIANT_BOOL m_bIsNullable;
  SHORT m_nDataType;

  BEGIN_COLUMN_MAP(CColumnsInfo)
  COLUMN_ENTRY(3, m_szTableName)
  COLUMN_ENTRY(4, m_szColumnName)
  COLUMN_ENTRY(7, m_nOrdinalPosition)
  COLUMN_ENTRY_TYPE(8, DBTYPE_BOOL, m_bColumnHasDefault)
  COLUMN_ENTRY_STATUS(9, m_szColumnDefault, m_ColumnDefaultStatus)
  COLUMN_ENTRY(10, m_nColumnFlags)
  COLUMN_ENTRY_TYPE(11, DBTYPE_BOOL, m_bIsNullable)
  COLUMN_ENTRY(12, m_nDataType)
  END_COLUMN_MAP()
};

using CColumns = CRestrictions<CAccessor<CColumnsInfo>, 4, &DBSCHEMA_COLUMNS>;
