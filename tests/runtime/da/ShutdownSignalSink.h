#pragma once
// A client's IOPCShutdown sink: keeps the reason and signals when the notice arrives; and the
// runtime's stop asked for as a local administrator asks for it, through its manager.

#include <string>

#include "opc/opccomn.h"
#include "platform/automation/oleauto.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/quarnel.h"
#include "tests/support/Signal.h"

namespace quarnel::test {

class CShutdownSignalSink : public CComObjectRootEx<CComMultiThreadModel>, public IOPCShutdown {
 public:
  BEGIN_COM_MAP(CShutdownSignalSink)
  COM_INTERFACE_ENTRY(IOPCShutdown)
  END_COM_MAP()
  STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override {
    reason = szReason != nullptr ? szReason : L"";
    received.Set();
    return S_OK;
  }
  std::wstring reason;
  CSignal received;
};

// The manager's component, then its ShutdownOPCServerRequest with reason: the result of each step.
inline HRESULT RequestShutdownThroughManager(LPCWSTR reason) {
  CComPtr<IDispatch> manager;
  HRESULT hr = CoCreateInstance(CLSID_QuarnelManager, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) return hr;
  CComVariant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  hr = manager->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (result.vt != VT_DISPATCH || result.pdispVal == nullptr) return E_UNEXPECTED;
  CComVariant text(reason);
  DISPPARAMS arguments{&text, nullptr, 1, 0};
  return result.pdispVal->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &arguments, nullptr, nullptr, nullptr);
}

}  // namespace quarnel::test
