/*
 * Creates the SQLite data source for the one accepted provider name and opens sources from
 * data-link files. Opening loads the file, creates the provider, sets the file's properties and
 * then initialises; the first failure ends it with the caller's pointer still null.
 */
#include "platform/oledb/ProviderLookup.h"

#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComPtr.h"
#include "platform/oledb/DataLinkFile.h"
#include "platform/oledb/ErrorRecords.h"
#include "platform/oledb/SQLiteDataSource.h"
#include "platform/oledb/WideText.h"

namespace platform::oledb {

HRESULT CreateProvider(LPCOLESTR providerName, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Programmatic identifiers compare without regard to case.
  if (providerName == nullptr || !EqualsNoCase(providerName, kJetProviderName)) return CO_E_CLASSSTRING;
  CComObject<CSQLiteDataSource>* dataSource = nullptr;
  const HRESULT hr = CComObject<CSQLiteDataSource>::CreateInstance(&dataSource);
  if (FAILED(hr)) return hr;
  // A CComObject starts with no references; this one keeps the object alive through QueryInterface
  // and destroys it if the interface is refused.
  CComPtr<IUnknown> hold(dataSource->GetUnknown());
  return dataSource->QueryInterface(riid, ppv);
}

HRESULT OpenDataLink(const std::wstring& path, IDBInitialize** dataSource) {
  if (dataSource == nullptr) return E_POINTER;
  *dataSource = nullptr;
  ClearError();
  CDataLinkFile file;
  HRESULT hr = file.Load(path);
  if (FAILED(hr)) return hr;
  CComPtr<IDBInitialize> initialize;
  hr = CreateProvider(file.Provider().c_str(), IID_IDBInitialize, reinterpret_cast<void**>(&initialize));
  if (FAILED(hr)) return hr;
  std::vector<DBPROP> properties;
  hr = file.BuildInitProperties(properties);
  if (FAILED(hr)) return hr;
  DBPROPSET set{properties.data(), static_cast<ULONG>(properties.size()), DBPROPSET_DBINIT};
  CComPtr<IDBProperties> dbProperties;
  hr = initialize.QueryInterface(&dbProperties);
  if (SUCCEEDED(hr)) hr = dbProperties->SetProperties(1, &set);
  // The variants are cleared before the result of SetProperties is looked at, so their strings are
  // freed on the failure path too.
  for (auto& property : properties) VariantClear(&property.vValue);
  if (FAILED(hr)) return hr;
  hr = initialize->Initialize();
  if (FAILED(hr)) return hr;
  *dataSource = initialize.Detach();
  return S_OK;
}

}  // namespace platform::oledb
