#include "platform/automation/DescribedTypeLib.h"

#include <cwchar>
#include <new>

#include "platform/automation/oleauto.h"

namespace platform::automation {

HRESULT CDescribedTypeLib::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeLib)) return E_NOINTERFACE;
  *ppv = static_cast<ITypeLib*>(this);
  return S_OK;
}

ITypeInfo* CDescribedTypeLib::InfoAt(UINT index) const {
  return index < library_.typeCount ? TypeInfoOf(*library_.types[index])
                                    : ClassInfoOf(library_, static_cast<USHORT>(index - library_.typeCount));
}

const OLECHAR* CDescribedTypeLib::NameAt(UINT index) const {
  return index < library_.typeCount ? library_.types[index]->name : library_.classes[index - library_.typeCount].name;
}

const OLECHAR* CDescribedTypeLib::HelpAt(UINT index) const {
  return index < library_.typeCount ? library_.types[index]->help : library_.classes[index - library_.typeCount].help;
}

HRESULT CDescribedTypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = InfoAt(index);
  return S_OK;
}

HRESULT CDescribedTypeLib::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (pTKind == nullptr) return E_INVALIDARG;
  *pTKind = TKIND_ENUM;
  if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
  TYPEATTR* attr = nullptr;
  ITypeInfo* info = InfoAt(index);
  const HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  *pTKind = attr->typekind;
  info->ReleaseTypeAttr(attr);
  return S_OK;
}

HRESULT CDescribedTypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (ppTinfo == nullptr) return E_INVALIDARG;
  *ppTinfo = nullptr;
  for (USHORT i = 0; i < library_.typeCount; ++i) {
    if (IsEqualGUID(*library_.types[i]->iid, guid)) {
      *ppTinfo = TypeInfoOf(*library_.types[i]);
      return S_OK;
    }
  }
  for (USHORT i = 0; i < library_.classCount; ++i) {
    if (IsEqualGUID(*library_.classes[i].clsid, guid)) {
      *ppTinfo = ClassInfoOf(library_, i);
      return S_OK;
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CDescribedTypeLib::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (ppTLibAttr == nullptr) return E_INVALIDARG;
  *ppTLibAttr = new (std::nothrow) TLIBATTR{*library_.libid, 0, SYS_WIN64, library_.majorVersion,
                                             library_.minorVersion, 0};
  return *ppTLibAttr != nullptr ? S_OK : E_OUTOFMEMORY;
}

void CDescribedTypeLib::ReleaseTLibAttr(TLIBATTR* pTLibAttr) { delete pTLibAttr; }

HRESULT CDescribedTypeLib::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp != nullptr) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT CDescribedTypeLib::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                            BSTR* pBstrHelpFile) {
  if (index == -1)
    return AnswerDocumentation(library_.name, library_.help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
  if (index < 0 || static_cast<UINT>(index) >= GetTypeInfoCount()) {
    AnswerDocumentation(nullptr, nullptr, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return AnswerDocumentation(NameAt(index), HelpAt(index), pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

HRESULT CDescribedTypeLib::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
  if (szNameBuf == nullptr || pfName == nullptr) return E_INVALIDARG;
  *pfName = FALSE;
  const auto answer = [&](const OLECHAR* name) {
    if (!NamesEqual(name, szNameBuf)) return false;
    std::wmemcpy(szNameBuf, name, std::wcslen(name));
    *pfName = TRUE;
    return true;
  };
  for (USHORT c = 0; c < library_.classCount; ++c) {
    if (answer(library_.classes[c].name)) return S_OK;
  }
  for (USHORT t = 0; t < library_.typeCount; ++t) {
    const STypeDescription& type = *library_.types[t];
    if (answer(type.name)) return S_OK;
    for (USHORT f = 0; f < type.functionCount; ++f) {
      const SFunctionDescription& function = type.functions[f];
      if (answer(function.name)) return S_OK;
      for (USHORT p = 0; p < function.paramCount; ++p) {
        if (answer(function.params[p].name)) return S_OK;
      }
    }
  }
  return S_OK;
}

HRESULT CDescribedTypeLib::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                                    USHORT* pcFound) {
  if (szNameBuf == nullptr || ppTInfo == nullptr || rgMemId == nullptr || pcFound == nullptr) return E_INVALIDARG;
  const USHORT capacity = *pcFound;
  USHORT found = 0;
  for (USHORT t = 0; t < library_.typeCount && found < capacity; ++t) {
    const STypeDescription& type = *library_.types[t];
    MEMBERID memid = MEMBERID_NIL;
    bool named = NamesEqual(type.name, szNameBuf);
    for (USHORT f = 0; f < type.functionCount && !named; ++f) {
      named = NamesEqual(type.functions[f].name, szNameBuf);
      memid = type.functions[f].dispid;
    }
    if (!named) continue;
    ppTInfo[found] = TypeInfoOf(type);
    rgMemId[found] = memid;
    ++found;
  }
  for (USHORT c = 0; c < library_.classCount && found < capacity; ++c) {
    if (!NamesEqual(library_.classes[c].name, szNameBuf)) continue;
    ppTInfo[found] = ClassInfoOf(library_, c);
    rgMemId[found] = MEMBERID_NIL;
    ++found;
  }
  *pcFound = found;
  return S_OK;
}

}  // namespace platform::automation
