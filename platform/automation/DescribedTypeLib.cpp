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

HRESULT CDescribedTypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= library_.typeCount) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = TypeInfoOf(*library_.types[index]);
  return S_OK;
}

HRESULT CDescribedTypeLib::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (pTKind == nullptr) return E_INVALIDARG;
  *pTKind = TKIND_INTERFACE;
  return index < library_.typeCount ? S_OK : TYPE_E_ELEMENTNOTFOUND;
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
  if (index < 0 || index >= library_.typeCount) {
    AnswerDocumentation(nullptr, nullptr, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  const STypeDescription& type = *library_.types[index];
  return AnswerDocumentation(type.name, type.help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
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
  *pcFound = found;
  return S_OK;
}

}  // namespace platform::automation
