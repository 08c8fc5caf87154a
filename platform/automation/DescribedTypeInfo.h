#pragma once
// ITypeInfo over the description of a dual interface (TypeDescription.h): the interface's own
// methods after the seven of IDispatch, with their DISPIDs as member ids, their parameters as
// the vtable declares them (outputs as pointers, an HRESULT returned) and their help strings.
// Read-only and shared by the whole process: references are not counted, and a locale changes
// nothing. The implemented interface (IDispatch) has no type information here: GetRefTypeInfo
// answers only the types of its own library.

#include "platform/automation/TypeDescription.h"

namespace platform::automation {

class CDescribedTypeInfo final : public ITypeInfo {
 public:
  explicit CDescribedTypeInfo(const STypeDescription& type) : type_(type) {}
  CDescribedTypeInfo(const CDescribedTypeInfo&) = delete;
  CDescribedTypeInfo& operator=(const CDescribedTypeInfo&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }

  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) override;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) override;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) override;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) override;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) override;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) override;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) override;
  STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                         WORD* pwOrdinal) override;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) override;
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) override;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) override;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) override;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) override;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) override;

  // The reference of IDispatch, the one implemented interface.
  static constexpr HREFTYPE kDispatchRef = 0xFFFFFFFEu;

 private:
  const SFunctionDescription* FindFunction(MEMBERID memid) const;
  // Fills a parameter's type: pointers to the described type for outputs and interfaces.
  void DescribeType(const SParamDescription& param, TYPEDESC& desc, TYPEDESC*& spare) const;

  const STypeDescription& type_;
};

}  // namespace platform::automation
