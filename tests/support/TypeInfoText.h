#pragma once
// Type information as text, to compare what a client reads with what the object declares: one line
// per function (kind, DISPID, name and parameters with their directions, types and names), and
// the help strings.

#include <string>
#include <vector>

#include "platform/automation/typeinfo.h"
#include "platform/com/ComBstr.h"
#include "platform/com/ComPtr.h"

namespace quarnel::test {

inline std::wstring TypeText(ITypeInfo* info, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_PTR:
      return TypeText(info, *type.lptdesc) + L"*";
    case VT_USERDEFINED: {
      CComPtr<ITypeInfo> referenced;
      CComBSTR name;
      if (FAILED(info->GetRefTypeInfo(type.hreftype, &referenced)) ||
          FAILED(referenced->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)))
        return L"?";
      return name.m_str;
    }
    case VT_I4:
      return L"LONG";
    case VT_UI4:
      return L"ULONG";
    case VT_UI2:
      return L"USHORT";
    case VT_DATE:
      return L"DATE";
    case VT_BSTR:
      return L"BSTR";
    default:
      return L"vt" + std::to_wstring(type.vt);
  }
}

// One function as a line: kind, DISPID, name and parameters with their directions, types and
// names, and a dispinterface member's result after "->".
inline std::wstring Signature(ITypeInfo* info, UINT index) {
  FUNCDESC* desc = nullptr;
  if (FAILED(info->GetFuncDesc(index, &desc))) return L"missing";
  BSTR names[16] = {};
  UINT count = 0;
  info->GetNames(desc->memid, names, 16, &count);
  const wchar_t* kind = desc->invkind == INVOKE_PROPERTYGET ? L"propget" : desc->invkind == INVOKE_PROPERTYPUT ? L"propput" : L"method";
  std::wstring text = std::wstring(kind) + L" " + std::to_wstring(desc->memid) + L" " + names[0] + L"(";
  for (SHORT p = 0; p < desc->cParams; ++p) {
    const ELEMDESC& param = desc->lprgelemdescParam[p];
    const USHORT flags = param.paramdesc.wParamFlags;
    text += p == 0 ? L"" : L", ";
    text += (flags & PARAMFLAG_FRETVAL) != 0 ? L"retval " : (flags & PARAMFLAG_FOUT) != 0 ? L"out " : L"in ";
    text += TypeText(info, param.tdesc);
    // The names of a member's DISPID are its property get's: a put's value is unnamed.
    if (desc->invkind != INVOKE_PROPERTYPUT) text += std::wstring(L" ") + (p + 1u < count ? names[p + 1] : L"?");
  }
  text += L")";
  if (desc->funckind == FUNC_DISPATCH && desc->elemdescFunc.tdesc.vt != VT_VOID)
    text += L" -> " + TypeText(info, desc->elemdescFunc.tdesc);
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  info->ReleaseFuncDesc(desc);
  return text;
}

inline std::vector<std::wstring> Signatures(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return {};
  std::vector<std::wstring> lines;
  for (UINT i = 0; i < attr->cFuncs; ++i) lines.push_back(Signature(info, i));
  info->ReleaseTypeAttr(attr);
  return lines;
}

// The type's name and help string, then each function's help string.
inline std::vector<std::wstring> HelpStrings(ITypeInfo* info) {
  std::vector<std::wstring> lines;
  CComBSTR name;
  CComBSTR help;
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr))) return {};
  lines.push_back(std::wstring(name.m_str != nullptr ? name.m_str : L"") + L": " + (help.m_str != nullptr ? help.m_str : L""));
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return lines;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(i, &desc))) continue;
    CComBSTR text;
    info->GetDocumentation(desc->memid, nullptr, &text, nullptr, nullptr);
    lines.push_back(text.m_str != nullptr ? text.m_str : L"");
    info->ReleaseFuncDesc(desc);
  }
  info->ReleaseTypeAttr(attr);
  return lines;
}

// Both, as one listing.
inline std::vector<std::wstring> Listing(ITypeInfo* info) {
  std::vector<std::wstring> lines = Signatures(info);
  for (std::wstring& help : HelpStrings(info)) lines.push_back(std::move(help));
  return lines;
}

// The listing a client reads through an object's IDispatch, or what it was refused.
inline std::vector<std::wstring> DispatchListing(IDispatch* object) {
  UINT count = 0;
  const HRESULT hr = object->GetTypeInfoCount(&count);
  if (FAILED(hr) || count != 1) return {L"GetTypeInfoCount " + std::to_wstring(hr) + L" " + std::to_wstring(count)};
  CComPtr<ITypeInfo> info;
  if (FAILED(object->GetTypeInfo(0, 0, &info))) return {L"no type information"};
  return Listing(info);
}

}  // namespace quarnel::test
