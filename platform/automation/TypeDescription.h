#pragma once
// The description of a dual interface, written once beside the interface, from which its type
// information, its dispatch table and its description for calls between processes are all made:
//
//   #define IFOO_MEMBERS(X, C)
//     X(C, get_Size, Size, 1, PropGet, L"The size", QUARNEL_ARG(Retval, VT_I4, pVal))
//     X(C, Attach, Attach, 2, Method, L"Attaches another", QUARNEL_ARG_INTERFACE(In, IFoo, Other))
//   QUARNEL_DUAL_INTERFACE(IFoo, IFOO_MEMBERS, L"A foo", FooLibDescription)
//
// (one line per member, each ending in a backslash). Each member names its method, its dispatch name, its DISPID, its kind (Method, PropGet,
// PropPut), its help string and its parameters in order, each with its direction (In, Out,
// Retval: the last output, which a caller may leave out and receive as the call's result), its
// automation type and its name. The method's C++ parameter types are checked against the
// described ones when the description is compiled. The descriptions are read-only and shared by
// every object and thread of the process.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "platform/automation/typeinfo.h"

namespace platform::automation {

struct SParamDescription {
  const OLECHAR* name;
  VARTYPE vt;      // VT_USERDEFINED: an interface, named by iid
  const IID* iid;  // VT_USERDEFINED only
  USHORT flags;    // PARAMFLAG_FIN, PARAMFLAG_FOUT, PARAMFLAG_FRETVAL
};

// Calls the member on the interface pointer self. argv[i] is the argument of parameter i, null
// only for a result the caller receives in result (which may be null: not wanted). failed
// receives the parameter whose argument could not be converted, and is left alone otherwise.
using MemberInvoker = HRESULT (*)(void* self, VARIANT* const* argv, VARIANT* result, UINT* failed);

struct SFunctionDescription {
  const OLECHAR* name;  // null ends a table
  DISPID dispid;
  INVOKEKIND invkind;
  const OLECHAR* help;
  const SParamDescription* params;
  USHORT paramCount;
  MemberInvoker invoke;
};

struct STypeLibDescription;

struct STypeDescription {
  const IID* iid;
  const OLECHAR* name;
  const OLECHAR* help;
  const SFunctionDescription* functions;
  USHORT functionCount;
  const STypeLibDescription& (*library)();
};

// A creatable class of a library, listed after its interfaces.
struct SCoClassDescription {
  const CLSID* clsid;
  const OLECHAR* name;
  const OLECHAR* help;
  const IID* defaultInterface;  // one of the library's; null: the class implements none of them
};

struct STypeLibDescription {
  const GUID* libid;
  WORD majorVersion;
  WORD minorVersion;
  const OLECHAR* name;
  const OLECHAR* help;
  const STypeDescription* const* types;
  USHORT typeCount;
  const SCoClassDescription* classes;
  USHORT classCount;
};

// Makes a library known to LoadRegTypeLib; a library registered twice is kept once.
void RegisterTypeLibDescription(const STypeLibDescription* library);
const STypeLibDescription* FindTypeLibDescription(REFGUID libid, WORD majorVersion, WORD minorVersion);

// The type information of a description: one object per description and form for the life of
// the process; its references are not counted. TypeInfoOf gives what the library lists and
// IDispatch::GetTypeInfo answers, a dual interface's dispinterface: its members as Invoke calls
// them, an [out, retval] parameter as the result, IDispatch as its implemented type 0 and the
// interface's vtable form (InterfaceTypeInfoOf) as its implemented type -1.
ITypeInfo* TypeInfoOf(const STypeDescription& type);
ITypeInfo* InterfaceTypeInfoOf(const STypeDescription& type);
ITypeInfo* ClassInfoOf(const STypeLibDescription& library, USHORT index);  // of library.classes
// IDispatch itself, the dual interfaces' base: its name and IID, in the OLE automation library
// ("stdole"); its own four methods are not described.
const STypeDescription& DispatchTypeDescription();
ITypeLib* TypeLibOf(const STypeLibDescription& library);

// IDispatch::Invoke and ITypeInfo::Invoke over a description, on the interface pointer instance.
HRESULT InvokeDescribed(const STypeDescription& type, void* instance, DISPID memid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, UINT* argError);
// The member named names[0] and its parameters named by the others; DISPID_UNKNOWN for each name
// not found, and then DISP_E_UNKNOWNNAME. Names compare without regard to case.
HRESULT IdsOfNamesDescribed(const STypeDescription& type, const OLECHAR* const* names, UINT count, DISPID* ids);
bool NamesEqual(const OLECHAR* a, const OLECHAR* b);
// GetDocumentation's answer for a library, type or member: its name and help string (each only
// when asked for), no help context and no help file. With a null name only clears the outputs.
HRESULT AnswerDocumentation(const OLECHAR* name, const OLECHAR* help, BSTR* pBstrName, BSTR* pBstrDocString,
                            DWORD* pdwHelpContext, BSTR* pBstrHelpFile);

// The parameters' descriptions, as their macros write them.
enum class EArg : USHORT {
  kIn = PARAMFLAG_FIN,
  kOut = PARAMFLAG_FOUT,
  kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL,
};

template <VARTYPE V>
struct Vt {};

template <std::size_t N>
struct ArgName {
  OLECHAR text[N];
  constexpr ArgName(const OLECHAR (&name)[N]) { std::copy_n(name, N, text); }
};

template <EArg Direction, class Tag, ArgName Name>
struct Arg {
  static constexpr EArg kDirection = Direction;
  using Type = Tag;
  static constexpr const OLECHAR* kName = Name.text;
};

template <VARTYPE V>
struct CppOfVt;
template <> struct CppOfVt<VT_I2> { using Type = SHORT; };
template <> struct CppOfVt<VT_I4> { using Type = LONG; };
template <> struct CppOfVt<VT_R4> { using Type = FLOAT; };
template <> struct CppOfVt<VT_R8> { using Type = DOUBLE; };
template <> struct CppOfVt<VT_DATE> { using Type = DATE; };
template <> struct CppOfVt<VT_BSTR> { using Type = BSTR; };
template <> struct CppOfVt<VT_DISPATCH> { using Type = IDispatch*; };
template <> struct CppOfVt<VT_BOOL> { using Type = VARIANT_BOOL; };
template <> struct CppOfVt<VT_VARIANT> { using Type = VARIANT; };
template <> struct CppOfVt<VT_UNKNOWN> { using Type = IUnknown*; };
template <> struct CppOfVt<VT_UI1> { using Type = BYTE; };
template <> struct CppOfVt<VT_UI2> { using Type = USHORT; };
template <> struct CppOfVt<VT_UI4> { using Type = ULONG; };
template <> struct CppOfVt<VT_I8> { using Type = LONGLONG; };
template <> struct CppOfVt<VT_UI8> { using Type = ULONGLONG; };

// An argument's type: its C++ type, the VARIANT type it is carried in, and its description.
template <class Tag>
struct ArgType;

template <VARTYPE V>
struct ArgType<Vt<V>> {
  using Cpp = typename CppOfVt<V>::Type;
  static constexpr VARTYPE kVariantVt = V;
  static constexpr VARTYPE kDescribedVt = V;
  static constexpr const IID* kIid = nullptr;
  static constexpr bool kTypedInterface = false;
};

// An interface other than IUnknown and IDispatch: reached from the argument by QueryInterface.
template <class I>
  requires std::is_base_of_v<IUnknown, I>
struct ArgType<I> {
  using Cpp = I*;
  static constexpr VARTYPE kVariantVt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
  static constexpr VARTYPE kDescribedVt = VT_USERDEFINED;
  static constexpr const IID* kIid = &I::kIid;
  static constexpr bool kTypedInterface = true;
};

// The C++ parameter type the method must have for an argument.
template <class A>
using ParamTypeOf = std::conditional_t<A::kDirection == EArg::kIn, typename ArgType<typename A::Type>::Cpp,
                                       typename ArgType<typename A::Type>::Cpp*>;

template <class A>
constexpr SParamDescription DescribeArg() {
  using T = ArgType<typename A::Type>;
  return {A::kName, T::kDescribedVt, T::kIid, static_cast<USHORT>(A::kDirection)};
}

// Only the last parameter may be the call's result.
template <class... Args>
constexpr bool RetvalIsLast() {
  constexpr EArg directions[] = {Args::kDirection..., EArg::kIn};
  for (std::size_t i = 0; i + 1 < sizeof...(Args); ++i) {
    if (directions[i] == EArg::kRetval) return false;
  }
  return true;
}

template <class... Args>
struct ParamsOf {
  static_assert(RetvalIsLast<Args...>(), "only the last parameter can be the result");
  static constexpr SParamDescription kParams[sizeof...(Args) + 1] = {DescribeArg<Args>()..., {}};
  static constexpr USHORT kCount = sizeof...(Args);
};

inline constexpr INVOKEKIND kMethod = INVOKE_FUNC;
inline constexpr INVOKEKIND kPropGet = INVOKE_PROPERTYGET;
inline constexpr INVOKEKIND kPropPut = INVOKE_PROPERTYPUT;

}  // namespace platform::automation

#define QUARNEL_WIDE_(text) L##text
#define QUARNEL_WIDE(name) QUARNEL_WIDE_(#name)

// A parameter of an automation type (QUARNEL_ARG(In, VT_BSTR, Reason)) or of an interface type
// (QUARNEL_ARG_INTERFACE(Retval, IFoo, Foo)).
#define QUARNEL_ARG(Direction, VT, Name)                                                               \
  ::platform::automation::Arg<::platform::automation::EArg::k##Direction, ::platform::automation::Vt<VT>, \
                              QUARNEL_WIDE(Name)>
#define QUARNEL_ARG_INTERFACE(Direction, Interface, Name) \
  ::platform::automation::Arg<::platform::automation::EArg::k##Direction, Interface, QUARNEL_WIDE(Name)>
