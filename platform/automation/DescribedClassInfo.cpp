#include "platform/automation/DescribedClassInfo.h"

#include "platform/automation/oleauto.h"

namespace platform::automation {

UINT CDescribedClassInfo::DefaultIndex() const {
  UINT index = 0;
  if (class_.defaultInterface == nullptr) return library_.typeCount;
  while (index < library_.typeCount && !IsEqualIID(*library_.types[index]->iid, *class_.defaultInterface)) ++index;
  return index;
}

HRESULT CDescribedClassInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  *ppTypeAttr = nullptr;
  TYPEATTR* attr = NewTypeAttr(*class_.clsid, TKIND_COCLASS, library_);
  if (attr == nullptr) return E_OUTOFMEMORY;
  attr->cImplTypes = DefaultIndex() < library_.typeCount ? 1 : 0;
  attr->wTypeFlags = TYPEFLAG_FCANCREATE;
  *ppTypeAttr = attr;
  return S_OK;
}

HRESULT CDescribedClassInfo::GetFuncDesc(UINT, FUNCDESC** ppFuncDesc) {
  if (ppFuncDesc == nullptr) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  return TYPE_E_ELEMENTNOTFOUND;
}

void CDescribedClassInfo::ReleaseFuncDesc(FUNCDESC*) {}

HRESULT CDescribedClassInfo::GetNames(MEMBERID, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (pcNames == nullptr || (rgBstrNames == nullptr && cMaxNames != 0)) return E_INVALIDARG;
  *pcNames = 0;
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CDescribedClassInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (pRefType == nullptr) return E_INVALIDARG;
  *pRefType = 0;
  if (index != 0 || DefaultIndex() == library_.typeCount) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = DefaultIndex();
  return S_OK;
}

HRESULT CDescribedClassInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (pImplTypeFlags == nullptr) return E_INVALIDARG;
  *pImplTypeFlags = 0;
  if (index != 0 || DefaultIndex() == library_.typeCount) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = IMPLTYPEFLAG_FDEFAULT;
  return S_OK;
}

HRESULT CDescribedClassInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (rgszNames == nullptr || pMemId == nullptr) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CDescribedClassInfo::Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CDescribedClassInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                              DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  if (memid != MEMBERID_NIL) {
    AnswerDocumentation(nullptr, nullptr, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return AnswerDocumentation(class_.name, class_.help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

HRESULT CDescribedClassInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (hRefType >= library_.typeCount) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = TypeInfoOf(*library_.types[hRefType]);
  return S_OK;
}

HRESULT CDescribedClassInfo::CreateInstance(IUnknown*, REFIID, PVOID* ppvObj) {
  if (ppvObj != nullptr) *ppvObj = nullptr;
  return E_NOTIMPL;
}

HRESULT CDescribedClassInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib != nullptr) *ppTLib = nullptr;
  if (pIndex != nullptr) *pIndex = 0;
  if (ppTLib == nullptr) return E_INVALIDARG;
  if (pIndex != nullptr) *pIndex = library_.typeCount + index_;
  *ppTLib = TypeLibOf(library_);
  return S_OK;
}

}  // namespace platform::automation
