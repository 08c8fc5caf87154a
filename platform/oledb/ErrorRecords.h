#pragma once
// The provider's error object: a list of error records, newest first, each with its result,
// SQLite's extended code, the interface that failed, a source and a description. It is the
// thread's error object after a failed call (SetErrorInfo); IErrorInfo answers for record 0.
// Records are fixed once the object is posted, so reading needs no lock.

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/oledb/oledb.h"

namespace platform::oledb {

class CErrorRecords : public CComObjectRootEx<CComMultiThreadModel>, public IErrorRecords, public IErrorInfo {
 public:
  BEGIN_COM_MAP(CErrorRecords)
  COM_INTERFACE_ENTRY(IErrorRecords)
  COM_INTERFACE_ENTRY(IErrorInfo)
  END_COM_MAP()

  struct Record {
    ERRORINFO info;
    std::wstring source;
    std::wstring description;
  };

  // IErrorRecords. AddErrorRecord keeps only the basic information: this provider has no table
  // of texts to look the id up in, its own records come in through Add with their texts.
  STDMETHOD(AddErrorRecord)(ERRORINFO* pErrorInfo, DWORD dwLookupID, DISPPARAMS* pDispParams,
                            IUnknown* punkCustomError, DWORD dwDynamicErrorID) override;
  STDMETHOD(GetBasicErrorInfo)(ULONG ulRecordNum, ERRORINFO* pErrorInfo) override;
  STDMETHOD(GetCustomErrorObject)(ULONG ulRecordNum, REFIID riid, IUnknown** ppObject) override;
  STDMETHOD(GetErrorInfo)(ULONG ulRecordNum, LCID lcid, IErrorInfo** ppErrorInfo) override;
  STDMETHOD(GetErrorParameters)(ULONG ulRecordNum, DISPPARAMS* pdispparams) override;
  STDMETHOD(GetRecordCount)(ULONG* pcRecords) override;

  // IErrorInfo of record 0.
  STDMETHOD(GetGUID)(GUID* pGUID) override;
  STDMETHOD(GetSource)(BSTR* pBstrSource) override;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) override;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) override;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) override;

  // Before the object is posted only.
  void Add(Record record) { records_.insert(records_.begin(), std::move(record)); }

 private:
  std::vector<Record> records_;
};

// Clears the thread's error object: every provider method does this first, so that an error
// object always belongs to the last failed call.
void ClearError();
// Posts one record (source "SQLite") for a failure of the interface iid and answers hr.
HRESULT ReportError(HRESULT hr, REFIID iid, const std::string& description, DWORD extendedCode = 0);

}  // namespace platform::oledb
