#pragma once
// The client's data callback of a benchmark that watches only data changes: the completions of
// asynchronous calls, which no benchmark makes, are answered and dropped.

#include "opc/opcda.h"
#include "platform/com/ComObject.h"

class CDataChangeSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCDataCallback {
 public:
  BEGIN_COM_MAP(CDataChangeSink)
  COM_INTERFACE_ENTRY(IOPCDataCallback)
  END_COM_MAP()

  STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }
};
