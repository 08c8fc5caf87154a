#include "platform/automation/DescribedTypeInfoBase.h"

#include <new>

#include "platform/automation/oleauto.h"

namespace platform::automation {

HRESULT CDescribedTypeInfoBase::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeInfo)) return E_NOINTERFACE;
  *ppv = static_cast<ITypeInfo*>(this);
  return S_OK;
}

TYPEATTR* CDescribedTypeInfoBase::NewTypeAttr(REFGUID guid, TYPEKIND kind, const STypeLibDescription& library) {
  auto* attr = new (std::nothrow) TYPEATTR{};
  if (attr == nullptr) return nullptr;
  attr->guid = guid;
  attr->memidConstructor = MEMBERID_NIL;
  attr->memidDestructor = MEMBERID_NIL;
  attr->cbSizeInstance = sizeof(void*);
  attr->typekind = kind;
  attr->cbAlignment = alignof(void*);
  attr->wMajorVerNum = library.majorVersion;
  attr->wMinorVerNum = library.minorVersion;
  return attr;
}

void CDescribedTypeInfoBase::ReleaseTypeAttr(TYPEATTR* pTypeAttr) { delete pTypeAttr; }

HRESULT CDescribedTypeInfoBase::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp != nullptr) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT CDescribedTypeInfoBase::GetVarDesc(UINT, VARDESC** ppVarDesc) {
  if (ppVarDesc != nullptr) *ppVarDesc = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;
}

void CDescribedTypeInfoBase::ReleaseVarDesc(VARDESC*) {}

HRESULT CDescribedTypeInfoBase::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                                            WORD* pwOrdinal) {
  if (pBstrDllName != nullptr) *pBstrDllName = nullptr;
  if (pBstrName != nullptr) *pBstrName = nullptr;
  if (pwOrdinal != nullptr) *pwOrdinal = 0;
  return TYPE_E_BADMODULEKIND;
}

HRESULT CDescribedTypeInfoBase::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return TYPE_E_BADMODULEKIND;
}

HRESULT CDescribedTypeInfoBase::GetMops(MEMBERID, BSTR* pBstrMops) {
  if (pBstrMops == nullptr) return E_INVALIDARG;
  *pBstrMops = nullptr;
  return S_OK;
}

}  // namespace platform::automation
