/*
 * Passes text restrictions to a session's schema rowset as an array of variants and frees them
 * once the rowset has been asked for.
 */
#include "platform/oledb/Restrictions.h"

#include "platform/automation/oleauto.h"

HRESULT OpenSchemaRowset(const CSession& session, REFGUID schema, ULONG count, const LPCWSTR restrictions[],
                         IUnknown** ppRowset) {
  if (!session.m_spOpenRowset) return E_UNEXPECTED;
  CComPtr<IDBSchemaRowset> schemas;
  HRESULT hr = session.m_spOpenRowset.QueryInterface(&schemas);
  if (FAILED(hr)) return hr;
  VARIANT values[4];
  // All count slots, at most the 4 that values has, are initialised before any allocation, so the
  // clearing loop at the end is valid after a failure too.
  for (ULONG i = 0; i < count; ++i) VariantInit(&values[i]);
  for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    if (restrictions[i] == nullptr) continue;
    values[i].vt = VT_BSTR;
    values[i].bstrVal = SysAllocString(restrictions[i]);
    // A restriction lost to memory must not widen the rowset to every table.
    if (values[i].bstrVal == nullptr) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = schemas->GetRowset(nullptr, schema, count, values, IID_IRowset, 0, nullptr, ppRowset);
  for (ULONG i = 0; i < count; ++i) VariantClear(&values[i]);
  return hr;
}
