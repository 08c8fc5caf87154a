#pragma once
// ITypeLib over a library's description (TypeDescription.h): its dual interfaces in order (their
// dispinterfaces), then its classes, its name and help string. Read-only and shared by the whole
// process: references are not counted.

#include "platform/automation/TypeDescription.h"

namespace platform::automation {

class CDescribedTypeLib final : public ITypeLib {
 public:
  explicit CDescribedTypeLib(const STypeLibDescription& library) : library_(library) {}
  CDescribedTypeLib(const CDescribedTypeLib&) = delete;
  CDescribedTypeLib& operator=(const CDescribedTypeLib&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }

  STDMETHOD_(UINT, GetTypeInfoCount)() override { return library_.typeCount + library_.classCount; }
  STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) override;
  STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) override;
  STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) override;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) override;
  // Index -1: the library itself.
  STDMETHOD(GetDocumentation)(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) override;
  // A type, class, member or parameter of that name, compared without regard to case; the
  // buffer then receives the library's spelling.
  STDMETHOD(IsName)(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
  // The types and classes named so (member id MEMBERID_NIL) or having a member of that name, at
  // most *pcFound of them; *pcFound then counts those found.
  STDMETHOD(FindName)(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                      USHORT* pcFound) override;
  STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) override;

 private:
  // The type information and the name and help string of the type or class at index.
  ITypeInfo* InfoAt(UINT index) const;
  const OLECHAR* NameAt(UINT index) const;
  const OLECHAR* HelpAt(UINT index) const;

  const STypeLibDescription& library_;
};

}  // namespace platform::automation
