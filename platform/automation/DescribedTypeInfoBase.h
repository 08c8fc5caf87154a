#pragma once
// What the type information of described types has in common: shared by the whole process, so
// references are not counted; no variables, no type comp, no DLL entries or member addresses.

#include "platform/automation/TypeDescription.h"

namespace platform::automation {

class CDescribedTypeInfoBase : public ITypeInfo {
 public:
  CDescribedTypeInfoBase() = default;
  CDescribedTypeInfoBase(const CDescribedTypeInfoBase&) = delete;
  CDescribedTypeInfoBase& operator=(const CDescribedTypeInfoBase&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }

  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) override;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) override;
  STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                         WORD* pwOrdinal) override;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) override;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) override;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) override;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) override;

 protected:
  ~CDescribedTypeInfoBase() = default;
  // A TYPEATTR for GetTypeAttr, freed by ReleaseTypeAttr; null when memory is short.
  static TYPEATTR* NewTypeAttr(REFGUID guid, TYPEKIND kind, const STypeLibDescription& library);
};

}  // namespace platform::automation
