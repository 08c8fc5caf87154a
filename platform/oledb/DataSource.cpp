/*
 * Holds one provider object in m_spInit from its creation to its release. Both ways of opening
 * first drop the object held before, so a data source can be reopened without an explicit Close.
 * Properties are read from that same object, which must therefore exist first.
 */
#include "platform/oledb/DataSource.h"

#include "platform/automation/oleauto.h"
#include "platform/oledb/ProviderLookup.h"

HRESULT CDataSource::Open(LPCOLESTR progID, DBPROPSET* pPropSet, ULONG nPropertySets) {
  Close();
  HRESULT hr = platform::oledb::CreateProvider(progID, IID_IDBInitialize, reinterpret_cast<void**>(&m_spInit));
  if (FAILED(hr)) return hr;
  if (pPropSet != nullptr) {
    // Initialisation properties must be in place before Initialize uses them.
    CComPtr<IDBProperties> properties;
    hr = m_spInit.QueryInterface(&properties);
    if (SUCCEEDED(hr)) hr = properties->SetProperties(nPropertySets, pPropSet);
    if (FAILED(hr)) return hr;
  }
  return m_spInit->Initialize();
}

HRESULT CDataSource::OpenFromFileName(LPCOLESTR fileName) {
  Close();
  if (fileName == nullptr) return E_INVALIDARG;
  return platform::oledb::OpenDataLink(fileName, &m_spInit);
}

HRESULT CDataSource::GetProperty(REFGUID guid, DBPROPID propid, VARIANT* pVariant) const {
  if (pVariant == nullptr) return E_POINTER;
  VariantClear(pVariant);
  if (!m_spInit) return E_UNEXPECTED;
  CComPtr<IDBProperties> properties;
  HRESULT hr = m_spInit.QueryInterface(&properties);
  if (FAILED(hr)) return hr;
  DBPROPIDSET idSet{&propid, 1, guid};
  ULONG count = 0;
  DBPROPSET* sets = nullptr;
  hr = properties->GetProperties(1, &idSet, &count, &sets);
  const bool found = hr == S_OK && count == 1 && sets[0].cProperties == 1 &&
                     sets[0].rgProperties[0].dwStatus == DBPROPSTATUS_OK;
  // The provider may return sets even when the call fails, so they are freed either way. When
  // found is true there is exactly one set with one property, so the assignment runs once and the
  // contents of the VARIANT pass to the caller.
  for (ULONG i = 0; i < count; ++i) {
    for (ULONG j = 0; j < sets[i].cProperties; ++j) {
      if (found) {
        *pVariant = sets[i].rgProperties[j].vValue;  // handed over, not copied
      } else {
        VariantClear(&sets[i].rgProperties[j].vValue);
      }
    }
    CoTaskMemFree(sets[i].rgProperties);
  }
  CoTaskMemFree(sets);
  return found ? S_OK : E_FAIL;
}
