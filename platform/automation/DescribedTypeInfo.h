#pragma once
// ITypeInfo over the description of a dual interface (TypeDescription.h), in one of its forms.
// The interface form lists the interface's own methods after the seven of IDispatch, with their
// DISPIDs as member ids, their parameters as the vtable declares them (outputs as pointers, an
// HRESULT returned) and their help strings. The dispatch form (the dispinterface) lists the same
// members as Invoke calls them: an [out, retval] parameter is the result, and implemented type
// -1 is the interface form. Both implement IDispatch, whose base form (DispatchTypeDescription)
// has no members here. Read-only and shared by the whole process: references are not counted,
// and a locale changes nothing.

#include "platform/automation/DescribedTypeInfoBase.h"

namespace platform::automation {

enum class ETypeForm { kDispatch, kInterface, kBase };

class CDescribedTypeInfo final : public CDescribedTypeInfoBase {
 public:
  CDescribedTypeInfo(const STypeDescription& type, ETypeForm form) : type_(type), form_(form) {}

  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) override;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) override;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) override;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) override;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) override;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) override;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) override;

  // The references of IDispatch, the one implemented interface, and of the interface form.
  static constexpr HREFTYPE kDispatchRef = 0xFFFFFFFEu;
  static constexpr HREFTYPE kInterfaceRef = 0xFFFFFFFDu;

 private:
  const SFunctionDescription* FindFunction(MEMBERID memid) const;
  // Fills a parameter's type: pointers to the described type for outputs and interfaces.
  void DescribeType(const SParamDescription& param, TYPEDESC& desc, TYPEDESC*& spare) const;
  // The dispatch form's result: the last parameter when it is the [out, retval] one.
  const SParamDescription* Result(const SFunctionDescription& function) const;

  const STypeDescription& type_;
  const ETypeForm form_;
};

}  // namespace platform::automation
