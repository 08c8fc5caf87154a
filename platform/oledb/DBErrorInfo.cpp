/*
 * Takes the calling thread's error object and answers questions about its records. A
 * GetErrorRecords call has to come first: it sets m_count, against which the other methods check
 * their record number. The object may offer IErrorRecords or be a plain IErrorInfo, and a null
 * m_spErrorRecords marks the plain case.
 */
#include "platform/oledb/DBErrorInfo.h"

#include "platform/automation/oleauto.h"
#include "platform/com/errorinfo.h"

HRESULT CDBErrorInfo::GetErrorRecords(IUnknown* pUnk, const IID& iid, ULONG* pcRecords) {
  if (pcRecords == nullptr) return E_POINTER;
  *pcRecords = 0;
  // Dropped first, so that a refusal below does not leave the records of an earlier failure
  // readable.
  m_spErrorInfo.Release();
  m_spErrorRecords.Release();
  m_count = 0;
  if (pUnk == nullptr) return GetErrorRecords(pcRecords);
  CComPtr<ISupportErrorInfo> support;
  HRESULT hr = pUnk->QueryInterface(&support);
  if (FAILED(hr)) return hr;
  hr = support->InterfaceSupportsErrorInfo(iid);
  // S_FALSE passes this test, so only a real failure code stops the read.
  if (FAILED(hr)) return hr;
  return GetErrorRecords(pcRecords);
}

HRESULT CDBErrorInfo::GetErrorRecords(ULONG* pcRecords) {
  if (pcRecords == nullptr) return E_POINTER;
  *pcRecords = 0;
  m_spErrorRecords.Release();
  m_count = 0;
  if (::GetErrorInfo(0, &m_spErrorInfo) != S_OK || !m_spErrorInfo) return E_FAIL;
  if (SUCCEEDED(m_spErrorInfo.QueryInterface(&m_spErrorRecords))) {
    const HRESULT hr = m_spErrorRecords->GetRecordCount(&m_count);
    if (FAILED(hr)) {
      m_spErrorRecords.Release();
      m_spErrorInfo.Release();
      return hr;
    }
  } else {
    // A plain error object counts as one record, number 0.
    m_count = 1;
  }
  *pcRecords = m_count;
  return S_OK;
}

HRESULT CDBErrorInfo::GetErrorInfo(ULONG ulRecordNum, LCID lcid, IErrorInfo** ppErrorInfo) const {
  if (ppErrorInfo == nullptr) return E_POINTER;
  *ppErrorInfo = nullptr;
  // Also covers the state before a successful read, when m_count is 0 and no record number is
  // valid.
  if (ulRecordNum >= m_count) return DB_E_BADRECORDNUM;
  if (m_spErrorRecords) return m_spErrorRecords->GetErrorInfo(ulRecordNum, lcid, ppErrorInfo);
  return m_spErrorInfo.CopyTo(ppErrorInfo);
}

HRESULT CDBErrorInfo::GetBasicErrorInfo(ULONG ulRecordNum, ERRORINFO* pErrorInfo) const {
  if (pErrorInfo == nullptr) return E_POINTER;
  *pErrorInfo = ERRORINFO{};
  if (ulRecordNum >= m_count) return DB_E_BADRECORDNUM;
  // A plain error object has no ERRORINFO to give, though its record number is valid.
  if (!m_spErrorRecords) return E_NOINTERFACE;
  return m_spErrorRecords->GetBasicErrorInfo(ulRecordNum, pErrorInfo);
}

HRESULT CDBErrorInfo::GetAllErrorInfo(ULONG ulRecordNum, LCID lcid, BSTR* pbstrDescription, BSTR* pbstrSource,
                                      GUID* pguid, DWORD* pdwHelpContext, BSTR* pbstrHelpFile) const {
  // Outputs are cleared before anything can fail, so the cleanup below never frees a caller's
  // uninitialized pointer.
  for (BSTR* text : {pbstrDescription, pbstrSource, pbstrHelpFile})
    if (text != nullptr) *text = nullptr;
  if (pguid != nullptr) *pguid = GUID{};
  if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
  CComPtr<IErrorInfo> info;
  HRESULT hr = GetErrorInfo(ulRecordNum, lcid, &info);
  if (FAILED(hr)) return hr;
  // After the first failure the remaining getters are skipped through hr.
  if (pbstrDescription != nullptr && SUCCEEDED(hr)) hr = info->GetDescription(pbstrDescription);
  if (pbstrSource != nullptr && SUCCEEDED(hr)) hr = info->GetSource(pbstrSource);
  if (pguid != nullptr && SUCCEEDED(hr)) hr = info->GetGUID(pguid);
  if (pdwHelpContext != nullptr && SUCCEEDED(hr)) hr = info->GetHelpContext(pdwHelpContext);
  if (pbstrHelpFile != nullptr && SUCCEEDED(hr)) hr = info->GetHelpFile(pbstrHelpFile);
  // On failure no string is handed out, so the caller has nothing to free; SysFreeString accepts
  // null.
  if (FAILED(hr)) {
    for (BSTR* text : {pbstrDescription, pbstrSource, pbstrHelpFile}) {
      if (text != nullptr) {
        SysFreeString(*text);
        *text = nullptr;
      }
    }
  }
  return hr;
}
