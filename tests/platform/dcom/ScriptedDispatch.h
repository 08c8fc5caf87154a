#pragma once
// An automation object that answers by script and records what each call brought it:
//   1 "Add"      the sum of its two arguments (VT_I4)
//   2 "Touch"    writes through every by-reference argument (VT_I4 + 1, a BSTR with "!" added, a
//                VARIANT made VT_R8 2.5) and answers VT_BSTR "touched"
//   3 "Raise"    writes through its references as Touch, then fails with DISP_E_EXCEPTION whose
//                description a deferred fill-in supplies
//   4 "Mismatch" DISP_E_TYPEMISMATCH at argument index 1

#include <mutex>
#include <string>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/com/ComObject.h"
#include "platform/com/dispatch.h"

namespace platform::test {

inline constexpr DISPID kAdd = 1, kTouch = 2, kRaise = 3, kMismatch = 4;

class CScriptedDispatch : public CComObjectRootEx<CComMultiThreadModel>, public IDispatch {
 public:
  BEGIN_COM_MAP(CScriptedDispatch)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // What the last Invoke brought.
  struct SSeen {
    WORD flags = 0;
    std::vector<VARTYPE> types;  // rgvarg's, in its order
    std::vector<DISPID> named;
    bool result = false, exception = false, argError = false;
    int calls = 0;  // Invokes so far
  };
  SSeen Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const wchar_t* const kNames[] = {L"Add", L"Touch", L"Raise", L"Mismatch"};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (DISPID id = kAdd; id <= kMismatch; ++id) {
        if (std::wstring(names[i]) == kNames[id - 1]) ids[i] = id;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  STDMETHOD(Invoke)(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                    UINT* argError) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      seen_ = {flags, {}, {}, result != nullptr, exception != nullptr, argError != nullptr, seen_.calls + 1};
      for (UINT i = 0; i < params->cArgs; ++i) seen_.types.push_back(params->rgvarg[i].vt);
      seen_.named.assign(params->rgdispidNamedArgs, params->rgdispidNamedArgs + params->cNamedArgs);
    }
    switch (member) {
      case kAdd: {
        VARIANT a, b;
        VariantInit(&a);
        VariantInit(&b);
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        if (FAILED(VariantChangeType(&a, &params->rgvarg[1], 0, VT_I4)) ||
            FAILED(VariantChangeType(&b, &params->rgvarg[0], 0, VT_I4)))
          return DISP_E_TYPEMISMATCH;
        if (result != nullptr) {
          result->vt = VT_I4;
          result->lVal = a.lVal + b.lVal;
        }
        return S_OK;
      }
      case kTouch:
      case kRaise:
        for (UINT i = 0; i < params->cArgs; ++i) Touch(params->rgvarg[i]);
        if (member == kTouch) {
          if (result != nullptr) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(L"touched");
          }
          return S_OK;
        }
        if (exception != nullptr) {
          exception->wCode = 1001;
          exception->bstrSource = SysAllocString(L"Kessel");
          exception->pfnDeferredFillIn = [](EXCEPINFO* info) {
            info->bstrDescription = SysAllocString(L"\u00dcberdruck");
            return S_OK;
          };
        }
        return DISP_E_EXCEPTION;
      case kMismatch:
        if (argError != nullptr) *argError = 1;
        return DISP_E_TYPEMISMATCH;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  static void Touch(VARIANT& argument) {
    switch (argument.vt) {
      case VT_BYREF | VT_I4:
        ++*argument.plVal;
        break;
      case VT_BYREF | VT_BSTR: {
        const std::wstring text = std::wstring(*argument.pbstrVal != nullptr ? *argument.pbstrVal : L"") + L"!";
        SysFreeString(*argument.pbstrVal);
        *argument.pbstrVal = SysAllocString(text.c_str());
        break;
      }
      case VT_BYREF | VT_VARIANT:
        VariantClear(argument.pvarVal);
        argument.pvarVal->vt = VT_R8;
        argument.pvarVal->dblVal = 2.5;
        break;
      default:
        break;
    }
  }

  std::mutex lock_;
  SSeen seen_;
};

}  // namespace platform::test
