#pragma once
// The consumer's data source: the provider found by its name, given its initialisation
// properties and initialised, or the data source a data-link file describes. On a failed
// Initialize the provider object stays held, so that its error records and properties can
// still be read; Close releases it.

#include "platform/com/ComPtr.h"
#include "platform/oledb/oledb.h"

class CDataSource {
 public:
  // CO_E_CLASSSTRING for a provider name other than ours; otherwise the result of setting the
  // properties (nPropertySets sets at pPropSet, none when null) and of Initialize.
  HRESULT Open(LPCOLESTR progID, DBPROPSET* pPropSet = nullptr, ULONG nPropertySets = 1);
  // The data source a data-link file describes (see platform::oledb::OpenDataLink).
  HRESULT OpenFromFileName(LPCOLESTR fileName);
  // One property's value into pVariant (cleared first); E_FAIL when the provider cannot give it.
  HRESULT GetProperty(REFGUID guid, DBPROPID propid, VARIANT* pVariant) const;
  void Close() { m_spInit.Release(); }

  CComPtr<IDBInitialize> m_spInit;
};
