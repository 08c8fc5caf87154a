#pragma once
// The monitor's data-change sink: the server's callback threads only queue what changed.

#include <memory>

#include "configurator/monitor/DataUpdateQueue.h"
#include "opc/opcda.h"
#include "platform/com/ComObject.h"

class CDataCallbackBase : public CComObjectRootEx<CComMultiThreadModel>, public IOPCDataCallback {
 public:
  BEGIN_COM_MAP(CDataCallbackBase)
  COM_INTERFACE_ENTRY(IOPCDataCallback)
  END_COM_MAP()

  // The queue outlives the connection while the server may still call.
  void SetQueue(std::shared_ptr<CDataUpdateQueue> queue) { m_queue = std::move(queue); }

  STDMETHOD(OnDataChange)(DWORD transactionID, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                          DWORD count, OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities,
                          FILETIME* timestamps, HRESULT* errors) override;
  STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override {
    return S_OK;
  }
  STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
  STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override { return S_OK; }

 private:
  std::shared_ptr<CDataUpdateQueue> m_queue;
};
