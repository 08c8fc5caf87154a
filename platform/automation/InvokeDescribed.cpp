#include <cwctype>
#include <vector>

#include "platform/automation/TypeDescription.h"

namespace platform::automation {

namespace {

const SFunctionDescription* FindFunction(const STypeDescription& type, DISPID memid, WORD wanted) {
  for (USHORT i = 0; i < type.functionCount; ++i) {
    const SFunctionDescription& function = type.functions[i];
    if (function.dispid == memid && (function.invkind & wanted) != 0) return &function;
  }
  return nullptr;
}

bool IsResult(const SFunctionDescription& function, UINT param) {
  return param + 1 == function.paramCount && (function.params[param].flags & PARAMFLAG_FRETVAL) != 0;
}

}  // namespace

bool NamesEqual(const OLECHAR* a, const OLECHAR* b) {
  for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  }
  return *a == *b;
}

HRESULT InvokeDescribed(const STypeDescription& type, void* instance, DISPID memid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, UINT* argError) {
  UINT ignored = 0;
  if (argError == nullptr) argError = &ignored;
  *argError = 0;
  if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) || params->cNamedArgs > params->cArgs)
    return E_INVALIDARG;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  const WORD wanted = put ? DISPATCH_PROPERTYPUT : static_cast<WORD>(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET));
  const SFunctionDescription* function = FindFunction(type, memid, wanted);
  if (function == nullptr) return DISP_E_MEMBERNOTFOUND;
  if (put) result = nullptr;

  // The arguments by parameter: the named ones first in rgvarg, then the positional ones in reverse.
  const UINT count = function->paramCount;
  std::vector<VARIANT*> argv(count, nullptr);
  std::vector<UINT> argIndex(count, 0);
  for (UINT named = 0; named < params->cNamedArgs; ++named) {
    const DISPID id = params->rgdispidNamedArgs[named];
    // The value of a property put is its last parameter.
    const UINT param = id == DISPID_PROPERTYPUT && put && count != 0 ? count - 1 : static_cast<UINT>(id);
    if (id < 0 && !(id == DISPID_PROPERTYPUT && put)) {
      *argError = named;
      return DISP_E_PARAMNOTFOUND;
    }
    if (param >= count || argv[param] != nullptr) {
      *argError = named;
      return DISP_E_PARAMNOTFOUND;
    }
    argv[param] = &params->rgvarg[named];
    argIndex[param] = named;
  }
  const UINT positional = params->cArgs - params->cNamedArgs;
  for (UINT position = 0; position < positional; ++position) {
    const UINT index = params->cArgs - 1 - position;
    if (position >= count) return DISP_E_BADPARAMCOUNT;
    if (argv[position] != nullptr) {
      *argError = index;
      return DISP_E_PARAMNOTFOUND;
    }
    argv[position] = &params->rgvarg[index];
    argIndex[position] = index;
  }
  for (UINT param = 0; param < count; ++param) {
    if (argv[param] == nullptr && !IsResult(*function, param))
      return positional == params->cArgs || put ? DISP_E_BADPARAMCOUNT : DISP_E_PARAMNOTOPTIONAL;
  }

  UINT failed = count;
  const HRESULT hr = function->invoke(instance, argv.data(), result, &failed);
  if (failed < count && argv[failed] != nullptr) *argError = argIndex[failed];
  return hr;
}

HRESULT IdsOfNamesDescribed(const STypeDescription& type, const OLECHAR* const* names, UINT count, DISPID* ids) {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const SFunctionDescription* member = nullptr;
  for (USHORT i = 0; i < type.functionCount && member == nullptr; ++i) {
    if (names[0] != nullptr && NamesEqual(type.functions[i].name, names[0])) member = &type.functions[i];
  }
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = member->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (USHORT param = 0; param < member->paramCount && names[i] != nullptr; ++param) {
      if (NamesEqual(member->params[param].name, names[i])) ids[i] = param;
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

}  // namespace platform::automation
