/*
 * Keeps one error object per thread and the list of records such an object carries. ReportError
 * fills a CErrorRecords with one record and puts it in t_errorInfo. The global GetErrorInfo takes
 * it out again, and the caller can then walk the records through IErrorRecords or read the first
 * through IErrorInfo. The slot is thread-local, so a failure must be read on the thread that
 * reported it.
 */
#include "platform/oledb/ErrorRecords.h"

#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"

namespace {

thread_local CComPtr<IErrorInfo> t_errorInfo;

// The caller owns the string and frees it with SysFreeString. An empty text still gives an
// allocated, empty string, because null is reported as E_OUTOFMEMORY.
HRESULT CopyText(const std::wstring& text, BSTR* target) {
  if (target == nullptr) return E_INVALIDARG;
  *target = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *target != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The IErrorInfo of one record other than the first.
class CErrorRecordInfo : public CComObjectRootEx<CComMultiThreadModel>, public IErrorInfo {
 public:
  BEGIN_COM_MAP(CErrorRecordInfo)
  COM_INTERFACE_ENTRY(IErrorInfo)
  END_COM_MAP()

  platform::oledb::CErrorRecords::Record record;

  STDMETHOD(GetGUID)(GUID* pGUID) override {
    if (pGUID == nullptr) return E_INVALIDARG;
    *pGUID = record.info.iid;
    return S_OK;
  }
  STDMETHOD(GetSource)(BSTR* pBstrSource) override { return CopyText(record.source, pBstrSource); }
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) override { return CopyText(record.description, pBstrDescription); }
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) override {
    if (pBstrHelpFile == nullptr) return E_INVALIDARG;
    *pBstrHelpFile = nullptr;
    return S_OK;
  }
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) override {
    if (pdwHelpContext == nullptr) return E_INVALIDARG;
    *pdwHelpContext = 0;
    return S_OK;
  }
};

}  // namespace

HRESULT SetErrorInfo(DWORD, IErrorInfo* perrinfo) {
  t_errorInfo = perrinfo;
  return S_OK;
}

// Detach hands the slot's reference to the caller and leaves the slot empty, so a second call in a
// row answers S_FALSE with null.
HRESULT GetErrorInfo(DWORD, IErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  *pperrinfo = t_errorInfo.Detach();
  return *pperrinfo != nullptr ? S_OK : S_FALSE;
}

namespace platform::oledb {

STDMETHODIMP CErrorRecords::AddErrorRecord(ERRORINFO* pErrorInfo, DWORD, DISPPARAMS*, IUnknown*, DWORD) {
  if (pErrorInfo == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  // The new record goes in at the front: what was record 0 becomes record 1, so record numbers
  // shift with each addition.
  Add(Record{*pErrorInfo, {}, {}});
  return S_OK;
}

STDMETHODIMP CErrorRecords::GetBasicErrorInfo(ULONG ulRecordNum, ERRORINFO* pErrorInfo) {
  if (pErrorInfo == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  if (ulRecordNum >= records_.size()) return DB_E_BADRECORDNUM;
  *pErrorInfo = records_[ulRecordNum].info;
  return S_OK;
}

// A valid record number gives S_OK with a null object: no record here carries a custom one.
STDMETHODIMP CErrorRecords::GetCustomErrorObject(ULONG ulRecordNum, REFIID, IUnknown** ppObject) {
  if (ppObject == nullptr) return E_INVALIDARG;
  *ppObject = nullptr;
  ObjectLock lock(this);
  return ulRecordNum < records_.size() ? S_OK : DB_E_BADRECORDNUM;
}

STDMETHODIMP CErrorRecords::GetErrorInfo(ULONG ulRecordNum, LCID, IErrorInfo** ppErrorInfo) {
  if (ppErrorInfo == nullptr) return E_INVALIDARG;
  *ppErrorInfo = nullptr;
  ObjectLock lock(this);
  if (ulRecordNum >= records_.size()) return DB_E_BADRECORDNUM;
  CComObject<CErrorRecordInfo>* info = nullptr;
  HRESULT hr = CComObject<CErrorRecordInfo>::CreateInstance(&info);
  if (FAILED(hr)) return hr;
  // The record is copied, so the returned object does not depend on later changes to the list. Any
  // record number in range works, 0 included.
  info->record = records_[ulRecordNum];
  return info->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(ppErrorInfo));
}

STDMETHODIMP CErrorRecords::GetErrorParameters(ULONG ulRecordNum, DISPPARAMS* pdispparams) {
  if (pdispparams == nullptr) return E_INVALIDARG;
  *pdispparams = DISPPARAMS{};
  ObjectLock lock(this);
  return ulRecordNum < records_.size() ? S_OK : DB_E_BADRECORDNUM;
}

STDMETHODIMP CErrorRecords::GetRecordCount(ULONG* pcRecords) {
  if (pcRecords == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  *pcRecords = static_cast<ULONG>(records_.size());
  return S_OK;
}

// With no records this still succeeds, with GUID_NULL; the source and description are then empty
// strings.
STDMETHODIMP CErrorRecords::GetGUID(GUID* pGUID) {
  if (pGUID == nullptr) return E_INVALIDARG;
  ObjectLock lock(this);
  *pGUID = records_.empty() ? GUID_NULL : records_.front().info.iid;
  return S_OK;
}

STDMETHODIMP CErrorRecords::GetSource(BSTR* pBstrSource) {
  ObjectLock lock(this);
  return CopyText(records_.empty() ? std::wstring() : records_.front().source, pBstrSource);
}

STDMETHODIMP CErrorRecords::GetDescription(BSTR* pBstrDescription) {
  ObjectLock lock(this);
  return CopyText(records_.empty() ? std::wstring() : records_.front().description, pBstrDescription);
}

STDMETHODIMP CErrorRecords::GetHelpFile(BSTR* pBstrHelpFile) {
  if (pBstrHelpFile == nullptr) return E_INVALIDARG;
  *pBstrHelpFile = nullptr;
  return S_OK;
}

STDMETHODIMP CErrorRecords::GetHelpContext(DWORD* pdwHelpContext) {
  if (pdwHelpContext == nullptr) return E_INVALIDARG;
  *pdwHelpContext = 0;
  return S_OK;
}

void ClearError() { t_errorInfo.Release(); }

HRESULT ReportError(HRESULT hr, REFIID iid, const std::string& description, DWORD extendedCode) {
  CComObject<CErrorRecords>* records = nullptr;
  if (SUCCEEDED(CComObject<CErrorRecords>::CreateInstance(&records))) {
    // This pointer keeps the object alive until t_errorInfo takes its own reference. The record is
    // added before that, so the posted object is complete.
    CComPtr<IErrorInfo> info(static_cast<IErrorInfo*>(records));
    records->Add(CErrorRecords::Record{ERRORINFO{hr, extendedCode, CLSID_NULL, iid, 0}, L"SQLite",
                                       text::ToWide(description)});
    t_errorInfo = info;
  }
  // The result is answered even when the object could not be made, so callers can return this call
  // directly.
  return hr;
}

}  // namespace platform::oledb
