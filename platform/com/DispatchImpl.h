#pragma once
// IDispatch for dual interfaces, from the interface's description (platform/automation/
// TypeDescription.h), which also gives its type information:
//
//   class CManager : ..., public IDispatchImpl<CManager, IKeldaManager> { ... };
//
// GetIDsOfNames and Invoke work from the description itself, so they need no registration.
// GetTypeInfo answers the type information of the registered type library (LoadRegTypeLib), the
// same for every locale; a caller in another process reads it through its proxy.

#include "platform/automation/DescribedInvoker.h"
#include "platform/automation/typeinfo.h"

template <class T, class Interface>
class IDispatchImpl : public Interface {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }

  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
    if (ppTInfo == nullptr) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    const platform::automation::STypeLibDescription& library = Description().library();
    ITypeLib* typeLib = nullptr;
    const HRESULT hr =
        LoadRegTypeLib(*library.libid, library.majorVersion, library.minorVersion, lcid, &typeLib);
    if (FAILED(hr)) return hr;
    return typeLib->GetTypeInfoOfGuid(*Description().iid, ppTInfo);
  }

  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return platform::automation::IdsOfNamesDescribed(Description(), rgszNames, cNames, rgDispId);
  }

  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO*, UINT* puArgErr) override {
    if (puArgErr != nullptr) *puArgErr = 0;
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return platform::automation::InvokeDescribed(Description(), static_cast<Interface*>(this), dispIdMember, wFlags,
                                                 pDispParams, pVarResult, puArgErr);
  }

 private:
  static const platform::automation::STypeDescription& Description() {
    return TypeDescriptionOf(static_cast<Interface*>(nullptr));
  }
};
