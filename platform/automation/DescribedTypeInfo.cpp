#include "platform/automation/DescribedTypeInfo.h"

#include <cstdlib>

#include "platform/automation/oleauto.h"

namespace platform::automation {

namespace {

constexpr USHORT kDispatchSlots = 7;  // IUnknown's three and IDispatch's four
static_assert(sizeof(FUNCDESC) % alignof(ELEMDESC) == 0 && sizeof(ELEMDESC) % alignof(TYPEDESC) == 0);

// The library's index of the type with this IID, or the library's count when it has none.
UINT IndexInLibrary(const STypeLibDescription& library, REFIID iid) {
  UINT index = 0;
  while (index < library.typeCount && !IsEqualIID(*library.types[index]->iid, iid)) ++index;
  return index;
}

}  // namespace

const SFunctionDescription* CDescribedTypeInfo::FindFunction(MEMBERID memid) const {
  for (USHORT i = 0; i < type_.functionCount; ++i) {
    if (type_.functions[i].dispid == memid) return &type_.functions[i];
  }
  return nullptr;
}

HRESULT CDescribedTypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  *ppTypeAttr = nullptr;
  TYPEATTR* attr =
      NewTypeAttr(*type_.iid, form_ == ETypeForm::kDispatch ? TKIND_DISPATCH : TKIND_INTERFACE, type_.library());
  if (attr == nullptr) return E_OUTOFMEMORY;
  attr->cFuncs = type_.functionCount;
  attr->cImplTypes = form_ == ETypeForm::kBase ? 0 : 1;
  // A dispinterface's vtable is IDispatch's.
  attr->cbSizeVft =
      static_cast<WORD>((kDispatchSlots + (form_ == ETypeForm::kInterface ? type_.functionCount : 0)) * sizeof(void*));
  if (form_ == ETypeForm::kInterface)
    attr->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
  else if (form_ == ETypeForm::kDispatch)
    attr->wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE;
  *ppTypeAttr = attr;
  return S_OK;
}

void CDescribedTypeInfo::DescribeType(const SParamDescription& param, TYPEDESC& desc, TYPEDESC*& spare) const {
  TYPEDESC* innermost = &desc;
  const auto pointTo = [&spare](TYPEDESC* outer) {
    outer->vt = VT_PTR;
    outer->lptdesc = spare;
    return spare++;
  };
  if ((param.flags & PARAMFLAG_FOUT) != 0) innermost = pointTo(innermost);
  if (param.vt != VT_USERDEFINED) {
    innermost->vt = param.vt;
    return;
  }
  const UINT index = IndexInLibrary(type_.library(), *param.iid);
  if (index == type_.library().typeCount) {
    innermost->vt = VT_UNKNOWN;
    return;
  }
  innermost = pointTo(innermost);
  innermost->vt = VT_USERDEFINED;
  innermost->hreftype = index;
}

const SParamDescription* CDescribedTypeInfo::Result(const SFunctionDescription& function) const {
  if (form_ != ETypeForm::kDispatch || function.paramCount == 0) return nullptr;
  const SParamDescription& last = function.params[function.paramCount - 1];
  return (last.flags & PARAMFLAG_FRETVAL) != 0 ? &last : nullptr;
}

// One block holds the FUNCDESC, its parameters and the types they point at.
HRESULT CDescribedTypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (ppFuncDesc == nullptr) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  if (index >= type_.functionCount) return TYPE_E_ELEMENTNOTFOUND;
  const SFunctionDescription& function = type_.functions[index];
  const SParamDescription* result = Result(function);
  const std::size_t count = function.paramCount - (result != nullptr ? 1 : 0);
  auto* desc = static_cast<FUNCDESC*>(std::calloc(
      1, sizeof(FUNCDESC) + function.paramCount * sizeof(ELEMDESC) + 2 * function.paramCount * sizeof(TYPEDESC)));
  if (desc == nullptr) return E_OUTOFMEMORY;
  auto* params = reinterpret_cast<ELEMDESC*>(desc + 1);
  auto* spare = reinterpret_cast<TYPEDESC*>(params + function.paramCount);
  desc->memid = function.dispid;
  desc->lprgelemdescParam = count != 0 ? params : nullptr;
  desc->funckind = form_ == ETypeForm::kDispatch ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
  desc->invkind = function.invkind;
  desc->callconv = CC_STDCALL;
  desc->cParams = static_cast<SHORT>(count);
  desc->oVft = static_cast<SHORT>((kDispatchSlots + index) * sizeof(void*));
  if (form_ != ETypeForm::kDispatch) {
    desc->elemdescFunc.tdesc.vt = VT_HRESULT;
  } else if (result == nullptr) {
    desc->elemdescFunc.tdesc.vt = VT_VOID;
  } else {
    SParamDescription value = *result;
    value.flags = 0;  // the value itself, not the pointer the vtable passes
    DescribeType(value, desc->elemdescFunc.tdesc, spare);
  }
  for (std::size_t i = 0; i < count; ++i) {
    DescribeType(function.params[i], params[i].tdesc, spare);
    params[i].paramdesc.wParamFlags = function.params[i].flags;
  }
  *ppFuncDesc = desc;
  return S_OK;
}

void CDescribedTypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) { std::free(pFuncDesc); }

HRESULT CDescribedTypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (pcNames == nullptr || (rgBstrNames == nullptr && cMaxNames != 0)) return E_INVALIDARG;
  *pcNames = 0;
  const SFunctionDescription* function = FindFunction(memid);
  if (function == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  const UINT params = function->paramCount - (Result(*function) != nullptr ? 1u : 0u);
  const UINT count = std::min<UINT>(cMaxNames, 1u + params);
  for (UINT i = 0; i < count; ++i) {
    rgBstrNames[i] = SysAllocString(i == 0 ? function->name : function->params[i - 1].name);
    if (rgBstrNames[i] == nullptr) {
      while (i > 0) SysFreeString(rgBstrNames[--i]);
      return E_OUTOFMEMORY;
    }
  }
  *pcNames = count;
  return S_OK;
}

// Implemented type 0 is IDispatch; a dispinterface's -1 is its interface form.
HRESULT CDescribedTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (pRefType == nullptr) return E_INVALIDARG;
  *pRefType = 0;
  if (form_ == ETypeForm::kBase) return TYPE_E_ELEMENTNOTFOUND;
  if (index == 0) {
    *pRefType = kDispatchRef;
  } else if (index == static_cast<UINT>(-1) && form_ == ETypeForm::kDispatch) {
    *pRefType = kInterfaceRef;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return S_OK;
}

HRESULT CDescribedTypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (pImplTypeFlags == nullptr) return E_INVALIDARG;
  *pImplTypeFlags = 0;
  HREFTYPE ignored = 0;
  return GetRefTypeOfImplType(index, &ignored);
}

HRESULT CDescribedTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  return IdsOfNamesDescribed(type_, rgszNames, cNames, pMemId);
}

HRESULT CDescribedTypeInfo::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO*, UINT* puArgErr) {
  if (pvInstance == nullptr) return E_INVALIDARG;
  return InvokeDescribed(type_, pvInstance, memid, wFlags, pDispParams, pVarResult, puArgErr);
}

HRESULT CDescribedTypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const SFunctionDescription* function = memid == MEMBERID_NIL ? nullptr : FindFunction(memid);
  if (memid != MEMBERID_NIL && function == nullptr) {
    AnswerDocumentation(nullptr, nullptr, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return function == nullptr
             ? AnswerDocumentation(type_.name, type_.help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile)
             : AnswerDocumentation(function->name, function->help, pBstrName, pBstrDocString, pdwHelpContext,
                                   pBstrHelpFile);
}

HRESULT CDescribedTypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  const STypeLibDescription& library = type_.library();
  if (hRefType < library.typeCount) {
    *ppTInfo = TypeInfoOf(*library.types[hRefType]);
  } else if (hRefType == kDispatchRef && form_ != ETypeForm::kBase) {
    *ppTInfo = TypeInfoOf(DispatchTypeDescription());
  } else if (hRefType == kInterfaceRef && form_ == ETypeForm::kDispatch) {
    *ppTInfo = InterfaceTypeInfoOf(type_);
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return S_OK;
}

HRESULT CDescribedTypeInfo::CreateInstance(IUnknown*, REFIID, PVOID* ppvObj) {
  if (ppvObj != nullptr) *ppvObj = nullptr;
  return TYPE_E_BADMODULEKIND;
}

HRESULT CDescribedTypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib != nullptr) *ppTLib = nullptr;
  if (pIndex != nullptr) *pIndex = 0;
  if (ppTLib == nullptr) return E_INVALIDARG;
  const STypeLibDescription& library = type_.library();
  if (pIndex != nullptr) *pIndex = IndexInLibrary(library, *type_.iid);
  *ppTLib = TypeLibOf(library);
  return S_OK;
}

}  // namespace platform::automation
