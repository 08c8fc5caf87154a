#pragma once
// Calls a dual interface's method with VARIANT arguments, as its description types them, and the
// macro that makes an interface's description (TypeDescription.h shows its form).
//
// Inputs are converted to the described type with VariantChangeType (interfaces other than
// IUnknown and IDispatch are then queried for). Outputs are passed by reference, of the exact
// described type or of VARIANT; a result the caller leaves out goes to the call's result.

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/automation/TypeDescription.h"
#include "platform/automation/oleauto.h"

namespace platform::automation {

// Stores a value into a VARIANT that the VARIANT then owns.
template <class V>
void StoreVariant(VARIANT* target, VARTYPE vt, V& value) {
  if constexpr (std::is_same_v<V, VARIANT>) {
    *target = value;
  } else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<IUnknown, std::remove_pointer_t<V>>) {
    target->vt = vt;
    if (vt == VT_DISPATCH) {
      target->pdispVal = value;
    } else {
      target->punkVal = value;
    }
  } else {
    target->vt = vt;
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
template <class A>
class InputParam {
  using T = ArgType<typename A::Type>;
  using V = typename T::Cpp;

 public:
  InputParam() { VariantInit(&holder_); }
  ~InputParam() {
    if constexpr (T::kTypedInterface) {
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
      if (FAILED(VariantChangeType(&holder_, argument, 0, T::kVariantVt))) return DISP_E_TYPEMISMATCH;
      if constexpr (T::kTypedInterface) {
        IUnknown* unknown = holder_.vt == VT_DISPATCH ? holder_.pdispVal : holder_.punkVal;
        if (unknown != nullptr && FAILED(unknown->QueryInterface(*T::kIid, reinterpret_cast<void**>(&typed_))))
          return DISP_E_TYPEMISMATCH;
      }
      return S_OK;
    }
  }
  HRESULT BindResult(VARIANT*) { return DISP_E_PARAMNOTOPTIONAL; }
  V Get() {
    if constexpr (std::is_same_v<V, VARIANT>) {
      return holder_;
    } else if constexpr (T::kTypedInterface) {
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
template <class A>
class OutputParam {
  using T = ArgType<typename A::Type>;
  using V = typename T::Cpp;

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
      if (argument->vt == (VT_BYREF | T::kVariantVt) && argument->byref != nullptr) {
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
    if (direct_ != nullptr || !succeeded) return;
    if (target_ != nullptr) {
      VariantClear(target_);
      StoreVariant(target_, T::kVariantVt, value_);
    } else {
      ReleaseValue(value_);
    }
  }

 private:
  V value_{};
  V* direct_ = nullptr;
  VARIANT* target_ = nullptr;
};

template <class A>
using BindingOf = std::conditional_t<A::kDirection == EArg::kIn, InputParam<A>, OutputParam<A>>;

template <class Sig>
struct MemberTraits;
template <class C, class... P>
struct MemberTraits<HRESULT (STDMETHODCALLTYPE C::*)(P...)> {
  using Interface = C;
  using Params = std::tuple<P...>;
};

template <auto Member, class... Args>
struct DescribedInvoker {
  using Traits = MemberTraits<decltype(Member)>;
  static_assert(std::is_same_v<typename Traits::Params, std::tuple<ParamTypeOf<Args>...>>,
                "the described parameters are the method's");

  static HRESULT Invoke(void* self, VARIANT* const* argv, VARIANT* result, UINT* failed) {
    return Call(static_cast<typename Traits::Interface*>(self), argv, result, failed,
                std::index_sequence_for<Args...>());
  }

 private:
  template <std::size_t... I>
  static HRESULT Call(typename Traits::Interface* self, [[maybe_unused]] VARIANT* const* argv,
                      [[maybe_unused]] VARIANT* result, UINT* failed, std::index_sequence<I...>) {
    std::tuple<BindingOf<Args>...> bound;
    HRESULT hr = S_OK;
    [[maybe_unused]] const auto bind = [&](auto& binding, UINT param) {
      if (FAILED(hr)) return;
      hr = argv[param] == nullptr ? binding.BindResult(result) : binding.Bind(argv[param]);
      if (FAILED(hr)) *failed = param;
    };
    (bind(std::get<I>(bound), I), ...);
    if (FAILED(hr)) return hr;
    hr = (self->*Member)(std::get<I>(bound).Get()...);
    (std::get<I>(bound).Commit(SUCCEEDED(hr)), ...);
    return hr;
  }
};

}  // namespace platform::automation

#define QUARNEL_DESCRIBED_FUNCTION(I, Method, Name, Dispid, Kind, Help, ...)                           \
  {QUARNEL_WIDE(Name), Dispid, ::platform::automation::k##Kind, Help,                                  \
   ::platform::automation::ParamsOf<__VA_ARGS__>::kParams, ::platform::automation::ParamsOf<__VA_ARGS__>::kCount, \
   &::platform::automation::DescribedInvoker<&I::Method __VA_OPT__(, ) __VA_ARGS__>::Invoke},

// Defines TypeDescriptionOf(I*), the description of dual interface I in the library that
// Library() describes, from its member list.
#define QUARNEL_DUAL_INTERFACE(I, MEMBERS, Help, Library)                                                  \
  inline const ::platform::automation::STypeDescription& TypeDescriptionOf(I*) {                          \
    static const ::platform::automation::SFunctionDescription functions[] = {                              \
        MEMBERS(QUARNEL_DESCRIBED_FUNCTION, I){}};                                                         \
    static const ::platform::automation::STypeDescription type = {                                         \
        &I::kIid, QUARNEL_WIDE(I), Help, functions, static_cast<USHORT>(std::size(functions) - 1), &Library}; \
    return type;                                                                                           \
  }
