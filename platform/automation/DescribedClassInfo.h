#pragma once
// ITypeInfo of a creatable class of a described library (SCoClassDescription): its class id,
// name and help string, and its default interface as implemented type 0 when the library
// describes it. Read-only and shared by the whole process. Creating an instance is left to
// CoCreateInstance with the class id.

#include "platform/automation/DescribedTypeInfoBase.h"

namespace platform::automation {

class CDescribedClassInfo final : public CDescribedTypeInfoBase {
 public:
  CDescribedClassInfo(const SCoClassDescription& klass, const STypeLibDescription& library, USHORT index)
      : class_(klass), library_(library), index_(index) {}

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

 private:
  // The library's index of the default interface (its HREFTYPE), or the library's count.
  UINT DefaultIndex() const;

  const SCoClassDescription& class_;
  const STypeLibDescription& library_;
  const USHORT index_;
};

}  // namespace platform::automation
