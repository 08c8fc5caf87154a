#pragma once
// Reads the thread's error records after a failed call. GetErrorRecords takes the thread's
// error object over (it is gone from the thread afterwards) and counts its records: with an
// interface (null: any), only when the object says it reports errors for that interface (ISupportErrorInfo;
// S_FALSE still counts); an error object without IErrorRecords counts as one record. It answers
// E_FAIL with a count of 0 when there is nothing to read. Record 0 is the most recent one.

#include "platform/com/ComPtr.h"
#include "platform/oledb/oledb.h"

class CDBErrorInfo {
 public:
  HRESULT GetErrorRecords(IUnknown* pUnk, const IID& iid, ULONG* pcRecords);
  HRESULT GetErrorRecords(ULONG* pcRecords);

  // Any of the out-parameters may be null; the strings are the caller's to free.
  HRESULT GetAllErrorInfo(ULONG ulRecordNum, LCID lcid, BSTR* pbstrDescription, BSTR* pbstrSource = nullptr,
                          GUID* pguid = nullptr, DWORD* pdwHelpContext = nullptr,
                          BSTR* pbstrHelpFile = nullptr) const;
  HRESULT GetBasicErrorInfo(ULONG ulRecordNum, ERRORINFO* pErrorInfo) const;
  HRESULT GetErrorInfo(ULONG ulRecordNum, LCID lcid, IErrorInfo** ppErrorInfo) const;

  CComPtr<IErrorInfo> m_spErrorInfo;
  CComPtr<IErrorRecords> m_spErrorRecords;

 private:
  ULONG m_count = 0;
};
