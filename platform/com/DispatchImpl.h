#pragma once
// IDispatch for dual interfaces, from a static table of (name, dispatch id, kind, member).
//
//   class CManager : ..., public IDispatchImpl<CManager, IKeldaManager> {
//     BEGIN_DISPATCH_MAP(IKeldaManager)
//     DISP_METHOD(L"GetComponentManager", 1, GetComponentManager)
//     DISP_PROPGET(L"HoldDA", 2, get_HoldDA)
//     DISP_PROPPUT(L"HoldDA", 2, put_HoldDA)
//     END_DISPATCH_MAP()
//   };
//
// Arguments are converted to the member's parameter types with VariantChangeType. Pointer
// parameters are outputs: passed by reference (VT_BYREF of the exact type, or of VT_VARIANT),
// and a last output that the caller leaves out is the call's result. Names compare without
// regard to case. No type information is offered.

#include <cstring>
#include <cwctype>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/automation/oleauto.h"
#include "platform/com/dispatch.h"

namespace platform::com {

template <class Interface>
struct DispatchEntry {
  const OLECHAR* name;  // null ends the table
  DISPID dispid;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  // argError receives the rgvarg index of an argument that could not be converted.
  HRESULT (*invoke)(Interface* self, DISPPARAMS* params, VARIANT* result, UINT* argError);
};

bool DispatchNamesEqual(const OLECHAR* a, const OLECHAR* b);

// The VARIANT type of a value type that members take or give.
template <class V, class = void>
struct VarTypeOf;
template <> struct VarTypeOf<LONG> { static constexpr VARTYPE vt = VT_I4; };
template <> struct VarTypeOf<ULONG> { static constexpr VARTYPE vt = VT_UI4; };
template <> struct VarTypeOf<SHORT> { static constexpr VARTYPE vt = VT_I2; };  // also VARIANT_BOOL
template <> struct VarTypeOf<USHORT> { static constexpr VARTYPE vt = VT_UI2; };
template <> struct VarTypeOf<BYTE> { static constexpr VARTYPE vt = VT_UI1; };
template <> struct VarTypeOf<LONGLONG> { static constexpr VARTYPE vt = VT_I8; };
template <> struct VarTypeOf<ULONGLONG> { static constexpr VARTYPE vt = VT_UI8; };
template <> struct VarTypeOf<FLOAT> { static constexpr VARTYPE vt = VT_R4; };
template <> struct VarTypeOf<DOUBLE> { static constexpr VARTYPE vt = VT_R8; };  // also DATE
template <> struct VarTypeOf<BSTR> { static constexpr VARTYPE vt = VT_BSTR; };
template <class I>
struct VarTypeOf<I*, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
  static constexpr VARTYPE vt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
};

template <class V>
constexpr bool kIsOutput = std::is_pointer_v<V> && !std::is_same_v<V, BSTR> &&
                           !std::is_base_of_v<IUnknown, std::remove_pointer_t<V>>;

// An interface other than IUnknown and IDispatch: reached from the argument by QueryInterface.
template <class V>
constexpr bool kIsTypedInterface = std::is_pointer_v<V> && std::is_base_of_v<IUnknown, std::remove_pointer_t<V>> &&
                                   !std::is_same_v<V, IUnknown*> && !std::is_same_v<V, IDispatch*>;

// Stores a value into a VARIANT that the VARIANT then owns.
template <class V>
void StoreVariant(VARIANT* target, V& value) {
  if constexpr (std::is_same_v<V, VARIANT>) {
    *target = value;
  } else if constexpr (VarTypeOf<V>::vt == VT_DISPATCH) {
    target->vt = VT_DISPATCH;
    target->pdispVal = value;
  } else if constexpr (VarTypeOf<V>::vt == VT_UNKNOWN) {
    target->vt = VT_UNKNOWN;
    target->punkVal = value;
  } else {
    target->vt = VarTypeOf<V>::vt;
    std::memcpy(&target->llVal, &value, sizeof(V));
  }
}

// Frees an output the caller did not ask for.
template <class V>
void ReleaseValue(V& value) {
  if constexpr (std::is_same_v<V, VARIANT>) {
    VariantClear(&value);
  } else if constexpr (std::is_same_v<V, BSTR>) {
    SysFreeString(value);
  } else if constexpr (std::is_pointer_v<V>) {
    if (value != nullptr) value->Release();
  }
}

// One input parameter, converted from its argument.
template <class V>
class InputParam {
 public:
  InputParam() { VariantInit(&holder_); }
  ~InputParam() {
    if constexpr (kIsTypedInterface<V>) {
      if (typed_ != nullptr) typed_->Release();
    }
    VariantClear(&holder_);
  }
  InputParam(const InputParam&) = delete;
  InputParam& operator=(const InputParam&) = delete;

  HRESULT Bind(VARIANT* argument) {
    if constexpr (std::is_same_v<V, VARIANT>) {
      return VariantCopyInd(&holder_, argument);
    } else {
      if (FAILED(VariantChangeType(&holder_, argument, 0, VarTypeOf<V>::vt))) return DISP_E_TYPEMISMATCH;
      if constexpr (kIsTypedInterface<V>) {
        IUnknown* unknown = holder_.vt == VT_DISPATCH ? holder_.pdispVal : holder_.punkVal;
        if (unknown != nullptr &&
            FAILED(unknown->QueryInterface(uuidof<std::remove_pointer_t<V>>(), reinterpret_cast<void**>(&typed_))))
          return DISP_E_TYPEMISMATCH;
      }
      return S_OK;
    }
  }
  HRESULT BindResult(VARIANT*) { return DISP_E_PARAMNOTOPTIONAL; }
  V Get() {
    if constexpr (std::is_same_v<V, VARIANT>) {
      return holder_;
    } else if constexpr (kIsTypedInterface<V>) {
      return typed_;
    } else {
      V value;
      std::memcpy(&value, &holder_.llVal, sizeof(V));
      return value;
    }
  }
  void Commit(bool) {}

 private:
  VARIANT holder_;
  V typed_ = {};  // the queried interface, for typed interfaces only
};

// One output parameter: the caller's typed storage, or a VARIANT filled after the call.
template <class V>
class OutputParam {
 public:
  OutputParam() {
    if constexpr (std::is_same_v<V, VARIANT>) VariantInit(&value_);
  }
  OutputParam(const OutputParam&) = delete;
  OutputParam& operator=(const OutputParam&) = delete;

  HRESULT Bind(VARIANT* argument) {
    if (argument->vt == (VT_BYREF | VT_VARIANT)) {
      target_ = argument->pvarVal;
      return target_ != nullptr ? S_OK : E_INVALIDARG;
    }
    if constexpr (!std::is_same_v<V, VARIANT>) {
      if (argument->vt == (VT_BYREF | VarTypeOf<V>::vt) && argument->byref != nullptr) {
        direct_ = static_cast<V*>(argument->byref);
        return S_OK;
      }
    }
    return DISP_E_TYPEMISMATCH;
  }
  HRESULT BindResult(VARIANT* result) {
    target_ = result;
    return S_OK;
  }
  V* Get() { return direct_ != nullptr ? direct_ : &value_; }
  void Commit(bool succeeded) {
    if (direct_ != nullptr) return;
    if (succeeded && target_ != nullptr) {
      VariantClear(target_);
      StoreVariant(target_, value_);
    } else if (succeeded) {
      ReleaseValue(value_);
    }
  }

 private:
  V value_{};
  V* direct_ = nullptr;
  VARIANT* target_ = nullptr;
};

template <class P>
using ParamOf = std::conditional_t<kIsOutput<P>, OutputParam<std::remove_pointer_t<P>>, InputParam<P>>;

template <auto Member>
struct DispatchInvoker;

template <class C, class... Args, HRESULT (STDMETHODCALLTYPE C::*Member)(Args...)>
struct DispatchInvoker<Member> {
  template <class Self>
  static HRESULT Invoke(Self* self, DISPPARAMS* params, VARIANT* result, UINT* argError) {
    return Call(static_cast<C*>(self), params, result, argError, std::index_sequence_for<Args...>());
  }

 private:
  static constexpr UINT kCount = sizeof...(Args);

  template <size_t... I>
  static HRESULT Call(C* self, DISPPARAMS* params, [[maybe_unused]] VARIANT* result, UINT* argError, std::index_sequence<I...>) {
    bool lastIsResult = false;
    if constexpr (kCount > 0) {
      using Last = std::tuple_element_t<kCount - 1, std::tuple<Args...>>;
      lastIsResult = kIsOutput<Last> && params->cArgs == kCount - 1;
    }
    if (params->cArgs != kCount && !lastIsResult) return DISP_E_BADPARAMCOUNT;
    std::tuple<ParamOf<Args>...> bound;
    HRESULT hr = S_OK;
    UINT failed = 0;
    // Argument i sits at rgvarg[cArgs - 1 - i]: the arguments are stored in reverse.
    ((hr = SUCCEEDED(hr) ? (lastIsResult && I == kCount - 1
                                ? std::get<I>(bound).BindResult(result)
                                : std::get<I>(bound).Bind(&params->rgvarg[failed = params->cArgs - 1 - I]))
                         : hr),
     ...);
    if (FAILED(hr)) {
      if (argError != nullptr) *argError = failed;
      return hr;
    }
    hr = (self->*Member)(std::get<I>(bound).Get()...);
    (std::get<I>(bound).Commit(SUCCEEDED(hr)), ...);
    return hr;
  }
};

}  // namespace platform::com

#define BEGIN_DISPATCH_MAP(Interface)                                                          \
  static const ::platform::com::DispatchEntry<Interface>* _GetDispatchMap(Interface*) {        \
    using _DispMapInterface [[maybe_unused]] = Interface;                                                    \
    static const ::platform::com::DispatchEntry<Interface> entries[] = {
#define DISP_ENTRY_KIND(name, dispid, kind, method) \
  {name, dispid, kind, &::platform::com::DispatchInvoker<&_DispMapInterface::method>::template Invoke<_DispMapInterface>},
#define DISP_METHOD(name, dispid, method) DISP_ENTRY_KIND(name, dispid, DISPATCH_METHOD, method)
#define DISP_PROPGET(name, dispid, method) DISP_ENTRY_KIND(name, dispid, DISPATCH_PROPERTYGET, method)
#define DISP_PROPPUT(name, dispid, method) DISP_ENTRY_KIND(name, dispid, DISPATCH_PROPERTYPUT, method)
#define END_DISPATCH_MAP()        \
  {nullptr, 0, 0, nullptr}        \
  }                               \
  ;                               \
  return entries;                 \
  }

template <class T, class Interface>
class IDispatchImpl : public Interface {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }

  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo != nullptr) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }

  // The first name is the member; parameter names are not known and answer DISPID_UNKNOWN.
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if ((rgszNames == nullptr || rgDispId == nullptr) && cNames != 0) return E_POINTER;
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
    if (cNames == 0) return S_OK;
    for (const auto* entry = Map(); entry->name != nullptr; ++entry) {
      if (rgszNames[0] != nullptr && platform::com::DispatchNamesEqual(entry->name, rgszNames[0])) {
        rgDispId[0] = entry->dispid;
        return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }

  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO*, UINT* puArgErr) override {
    if (puArgErr != nullptr) *puArgErr = 0;
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (pDispParams == nullptr || (pDispParams->cArgs != 0 && pDispParams->rgvarg == nullptr) ||
        (pDispParams->cNamedArgs != 0 && pDispParams->rgdispidNamedArgs == nullptr))
      return E_INVALIDARG;
    const bool put = (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // Only the value of a property put may be named.
    if (pDispParams->cNamedArgs > (put ? 1u : 0u) ||
        (pDispParams->cNamedArgs == 1 && pDispParams->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_NONAMEDARGS;
    const WORD wanted = put ? DISPATCH_PROPERTYPUT : static_cast<WORD>(wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET));
    for (const auto* entry = Map(); entry->name != nullptr; ++entry) {
      if (entry->dispid == dispIdMember && (entry->kind & wanted) != 0)
        return entry->invoke(static_cast<Interface*>(this), pDispParams, put ? nullptr : pVarResult, puArgErr);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  static const platform::com::DispatchEntry<Interface>* Map() {
    return T::_GetDispatchMap(static_cast<Interface*>(nullptr));
  }
};
