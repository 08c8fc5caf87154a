#pragma once
// How type information travels between processes: its structures (TYPEATTR, FUNCDESC with its
// ELEMDESCs and TYPEDESCs, TLIBATTR) and the remote forms of ITypeInfo's and ITypeLib's methods.
//
// A description handed out by the callee (GetTypeAttr, GetFuncDesc, GetLibAttr) travels as a copy
// the caller's proxy owns, and the callee's is given back with its own Release method; in DCOM's
// form the copy is followed by the reserved cleanup value (always 0). GetDocumentation and
// GetDllEntry tell the callee in their flags which outputs the caller wants. The methods that never
// reach the wire are answered by the proxy: the Release methods free its copies, GetIDsOfNames
// reads the names through the type information, Invoke calls a dual interface's IDispatch. A
// fixed-size array type (VT_CARRAY) and variable descriptions do not travel.

#include <utility>

#include "platform/automation/typeinfo.h"
#include "platform/rpc/AutomationParams.h"
#include "platform/rpc/InterfaceDescription.h"

template <class F>
void VisitFields(F& f, IDLDESC& value) {
  f(value.dwReserved);
  f(value.wIDLFlags);
}

template <class F>
void VisitFields(F& f, TYPEATTR& value) {
  f(value.guid);
  f(value.lcid);
  f(value.dwReserved);
  f(value.memidConstructor);
  f(value.memidDestructor);
  f(value.lpstrSchema);
  f(value.cbSizeInstance);
  f(value.typekind);
  f(value.cFuncs);
  f(value.cVars);
  f(value.cImplTypes);
  f(value.cbSizeVft);
  f(value.cbAlignment);
  f(value.wTypeFlags);
  f(value.wMajorVerNum);
  f(value.wMinorVerNum);
  f(value.tdescAlias);
  f(value.idldescType);
}

template <class F>
void VisitFields(F& f, PARAMDESCEX& value) {
  f(value.cBytes);
  f(value.varDefaultValue);
}

// A parameter's or a result's element: its type and its parameter description.
template <class F>
void VisitFields(F& f, ELEMDESC& value) {
  f(value.tdesc);
  f(value.paramdesc.pparamdescex);
  f(value.paramdesc.wParamFlags);
}

// The counts come before their arrays; DCOM's order is NdrCodec<FUNCDESC>'s.
template <class F>
void VisitFields(F& f, FUNCDESC& value) {
  f(value.memid);
  f(value.cParams);
  f(value.cScodes);
  f.Array(value.lprgscode, value.cScodes);
  f.Array(value.lprgelemdescParam, value.cParams);
  f(value.funckind);
  f(value.invkind);
  f(value.callconv);
  f(value.cParamsOpt);
  f(value.oVft);
  f(value.elemdescFunc);
  f(value.wFuncFlags);
}

template <class F>
void VisitFields(F& f, TLIBATTR& value) {
  f(value.guid);
  f(value.lcid);
  f(value.syskind);
  f(value.wMajorVerNum);
  f(value.wMinorVerNum);
  f(value.wLibFlags);
}

namespace platform::rpc {

// A type: its VARTYPE, then what it points at (VT_PTR, VT_SAFEARRAY) or its reference (VT_USERDEFINED).
template <>
struct Codec<TYPEDESC> {
  static void Write(CRpcWriter& writer, const TYPEDESC& value);
  static bool Read(CRpcReader& reader, TYPEDESC& value);
  static void Free(TYPEDESC& value);
};

// BSTRs, which have the type of strings, travel as BSTRs.
struct BstrCodecs {
  struct Local {
    static void Write(CRpcWriter& writer, BSTR text) { writer.PutString(text, SysStringLen(text)); }
    static bool Read(CRpcReader& reader, BSTR& text) { return ReadBstr(reader, text); }
    static void Free(BSTR& text) {
      SysFreeString(text);
      text = nullptr;
    }
  };
  struct Ndr {
    static constexpr std::size_t Alignment() { return 4; }
    static void Write(dcom::CNdrWriter& writer, BSTR text) { dcom::WriteBstr(writer, text); }
    static bool Read(dcom::CNdrReader& reader, BSTR& text) { return dcom::ReadBstr(reader, text); }
  };
};

template <class T>
using WireCodecs = ElementCodecs<T, std::conditional_t<std::is_same_v<T, BSTR>, BstrCodecs, void>>;

}  // namespace platform::rpc

namespace platform::dcom {

// The automation protocol's enumerations travel as 32 bits ([v1_enum]).
template <class T>
struct NdrV1Enum {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, T value) { writer.Put<LONG>(static_cast<LONG>(value)); }
  static bool Read(CNdrReader& reader, T& value) {
    LONG raw = 0;
    if (!reader.Get(raw)) return false;
    value = static_cast<T>(raw);
    return true;
  }
};
template <>
struct NdrCodec<TYPEKIND> : NdrV1Enum<TYPEKIND> {};
template <>
struct NdrCodec<FUNCKIND> : NdrV1Enum<FUNCKIND> {};
template <>
struct NdrCodec<INVOKEKIND> : NdrV1Enum<INVOKEKIND> {};
template <>
struct NdrCodec<CALLCONV> : NdrV1Enum<CALLCONV> {};
template <>
struct NdrCodec<SYSKIND> : NdrV1Enum<SYSKIND> {};

// The union switched by vt (its discriminant, a 16-bit copy of vt, first), then vt.
template <>
struct NdrCodec<TYPEDESC> {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const TYPEDESC& value);
  static bool Read(CNdrReader& reader, TYPEDESC& value);
};

// The reserved pointer-sized field is 32 bits on the wire.
template <>
struct NdrCodec<IDLDESC> {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const IDLDESC& value);
  static bool Read(CNdrReader& reader, IDLDESC& value);
};

// The array pointers come before their counts.
template <>
struct NdrCodec<FUNCDESC> {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const FUNCDESC& value);
  static bool Read(CNdrReader& reader, FUNCDESC& value);
};

}  // namespace platform::dcom

namespace platform::rpc {

template <class T>
concept Complete = requires { sizeof(T); };

template <class M>
struct ReleaseMethod;
template <class C, class T>
struct ReleaseMethod<void (C::*)(T*)> {
  using Class = C;
};

// An [out] description the callee hands out and takes back with its method Release.
template <auto Release>
struct OutDesc {};

template <class T, auto Release>
struct Param<T**, OutDesc<Release>> : OutPointerParam<T**> {
  using Class = typename ReleaseMethod<decltype(Release)>::Class;
  struct Storage : StorageBase {
    T* value = nullptr;
    Class* object = nullptr;
  };
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, T**& argument, NoState&, Args&) {
    if (argument == nullptr) return true;
    if constexpr (Complete<T>) {
      return Codec<T*>::Read(reader, *argument);
    } else {
      BYTE present = 0;
      return reader.Get(present) && (present == 0 || reader.Fail());
    }
  }
  static void ProxyFree(T**& argument, NoState&) {
    if constexpr (Complete<T>) {
      if (argument != nullptr) Codec<T*>::Free(*argument);
    }
    OutPointerParam<T**>::ProxyClear(argument);
  }
  static void StubBind(Storage& storage, void* object) { storage.object = static_cast<Class*>(object); }
  static T** StubArg(Storage& storage) { return storage.wanted ? &storage.value : nullptr; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All&, HRESULT) {
    if (!storage.wanted) return;
    if constexpr (Complete<T>) {
      Codec<T*>::Write(writer, storage.value);
    } else {
      if (storage.value != nullptr) writer.SetError(E_NOTIMPL);
      writer.Put<BYTE>(0);
    }
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All&, HRESULT) {
    if constexpr (Complete<T>) {
      dcom::NdrCodec<T*>::Write(writer, storage.value);
    } else {
      if (storage.value != nullptr) writer.SetError(E_NOTIMPL);
      writer.Put<DWORD>(0);
    }
    writer.FlushDeferred();
    writer.Put<DWORD>(0);  // the cleanup value of the callee's side
  }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    if (storage.value != nullptr) (storage.object->*Release)(storage.value);
    storage.value = nullptr;
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, T**& argument, Args&) {
    RequireOutPointer(writer, argument);
  }
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T**& argument, NoState&, Args&) {
    DWORD cleanup = 0;
    if constexpr (Complete<T>) {
      if (!dcom::NdrCodec<T*>::Read(reader, *argument)) return false;
    } else {
      bool present = false;
      if (!reader.GetPointer(present) || present) return reader.Fail();
    }
    return reader.FlushDeferred() && reader.Get(cleanup);
  }
};

// An [in] value followed, in DCOM's form, by the flags of the Count outputs from parameter First
// on that the caller wants (bit 0 for the first); a stub's outputs read them (FlaggedOut).
template <int First, int Count>
struct InRefFlags {};

template <class P, int First, int Count>
struct Param<P, InRefFlags<First, Count>> : Param<P, In> {
  struct Storage : Param<P, In>::Storage {
    DWORD refFlags = ~DWORD{0};  // the local form says it with each output's presence byte
  };
  static bool NdrStubRead(dcom::CNdrReader& reader, Storage& storage) {
    return Param<P, In>::NdrStubRead(reader, storage) && reader.Get(storage.refFlags);
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, P& argument, Args& args) {
    Param<P, In>::NdrProxyWrite(writer, argument, args);
    writer.Put<DWORD>([&args]<std::size_t... I>(std::index_sequence<I...>) {
      return ((std::get<First + I>(args) != nullptr ? DWORD{1} << I : DWORD{0}) | ... | DWORD{0});
    }(std::make_index_sequence<Count>{}));
  }
};

// An [out] value the caller may leave out (a null pointer); Bit of parameter K's flags says
// whether it wants it. DCOM's form sends it whatever, empty when it is not wanted.
template <int K, DWORD Bit>
struct FlaggedOut {};

template <class T, int K, DWORD Bit>
struct Param<T*, FlaggedOut<K, Bit>> : OutPointerParam<T*> {
  using Wire = WireCodecs<T>;
  using Storage = ValueStorage<T>;
  using State = FreshState<T>;
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, T*& argument, State&, Args&) {
    return argument == nullptr || Wire::Local::Read(reader, *argument);
  }
  static void ProxyFree(T*& argument, State& state) {
    if (argument != nullptr) Wire::Local::Free(*argument);
    Wire::Local::Free(state.fresh);
    OutPointerParam<T*>::ProxyClear(argument);
  }
  template <class All>
  static bool StubPrepare(Storage& storage, All& all) {
    storage.wanted = storage.wanted && (std::get<K>(all).refFlags & Bit) != 0;
    return true;
  }
  static T* StubArg(Storage& storage) { return storage.wanted ? &storage.value : nullptr; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All&, HRESULT) {
    if (storage.wanted) Wire::Local::Write(writer, storage.value);
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All&, HRESULT) {
    Wire::Ndr::Write(writer, storage.value);
  }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    Wire::Local::Free(storage.value);
  }
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T*&, State& state, Args&) {
    return Wire::Ndr::Read(reader, state.fresh);
  }
  static void NdrProxyCommit(T*& argument, State& state) {
    if (argument != nullptr) {
      *argument = state.fresh;
      state.fresh = T{};
    }
    Wire::Local::Free(state.fresh);
  }
};

// The methods that never reach the wire: their stubs refuse the call, and the proxy answers
// E_NOTIMPL with its outputs null, or, for a Release method, frees its own copy.
struct NotOnWire {};

template <class R, class C, class... A>
struct MethodOf<R (C::*)(A...), NotOnWire> {
  template <auto Pm>
  static R ProxyCall(CInterfaceProxyBase*, DWORD, A... a) {
    if constexpr (std::is_void_v<R>) {
      (FreeCopy(a), ...);
    } else {
      (ClearOut(a), ...);
      return E_NOTIMPL;
    }
  }
  template <auto Pm>
  static R NdrProxyCall(CInterfaceProxyBase* proxy, DWORD method, A... a) {
    return ProxyCall<Pm>(proxy, method, a...);
  }
  template <auto Pm>
  static bool Stub(void*, CRpcReader&, CRpcWriter&) {
    return false;
  }
  template <auto Pm>
  static bool NdrStub(void*, dcom::CNdrReader&, dcom::CNdrWriter&) {
    return false;
  }

 private:
  template <class P>
  static void FreeCopy(P& copy) {
    if constexpr (Complete<std::remove_pointer_t<P>>) Codec<P>::Free(copy);
  }
  template <class P>
  static void ClearOut(P argument) {
    if constexpr (std::is_pointer_v<P> && std::is_pointer_v<std::remove_pointer_t<P>>) {
      if (argument != nullptr) *argument = nullptr;
    }
  }
};

// A method that never reaches the wire and that the proxy answers with Answer(its interface, ...).
template <auto Answer>
struct AnsweredBy {};

template <class C, class... A, auto Answer>
struct MethodOf<HRESULT (C::*)(A...), AnsweredBy<Answer>> : MethodOf<HRESULT (C::*)(A...), NotOnWire> {
  template <auto Pm>
  static HRESULT ProxyCall(CInterfaceProxyBase* proxy, DWORD, A... a) {
    return Answer(static_cast<C*>(proxy->Interface()), a...);
  }
  template <auto Pm>
  static HRESULT NdrProxyCall(CInterfaceProxyBase* proxy, DWORD method, A... a) {
    return ProxyCall<Pm>(proxy, method, a...);
  }
};

// GetIDsOfNames through the names the type information gives; Invoke through a dual interface's
// IDispatch (E_NOTIMPL for another type).
HRESULT IdsOfNamesThroughTypeInfo(ITypeInfo* info, LPOLESTR* names, UINT count, MEMBERID* ids);
HRESULT InvokeThroughDispatch(ITypeInfo* info, PVOID instance, MEMBERID member, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* exception, UINT* argError);

// ITypeLib::GetTypeInfoCount answers its count; its remote form answers an HRESULT with the count
// as an [out] value.
struct RemoteCount {};

template <class C>
struct MethodOf<UINT (C::*)(), RemoteCount> {
  using Remote = MethodOf<HRESULT (C::*)(UINT*), Out>;
  template <auto Pm>
  static UINT ProxyCall(CInterfaceProxyBase* proxy, DWORD method) {
    UINT count = 0;
    return SUCCEEDED(Remote::template ProxyCall<Pm>(proxy, method, &count)) ? count : 0;
  }
  template <auto Pm>
  static UINT NdrProxyCall(CInterfaceProxyBase* proxy, DWORD method) {
    UINT count = 0;
    return SUCCEEDED(Remote::template NdrProxyCall<Pm>(proxy, method, &count)) ? count : 0;
  }
  template <auto Pm>
  static bool Stub(void* object, CRpcReader& reader, CRpcWriter& reply) {
    ValueStorage<UINT> count;
    if (!Param<UINT*, Out>::StubRead(reader, count) || !reader.AtEnd()) return false;
    count.value = (static_cast<C*>(object)->*Pm)();
    reply.Put<HRESULT>(S_OK);
    if (count.wanted) reply.Put<UINT>(count.value);
    return true;
  }
  template <auto Pm>
  static bool NdrStub(void* object, dcom::CNdrReader&, dcom::CNdrWriter& reply) {
    reply.Put<UINT>((static_cast<C*>(object)->*Pm)());
    reply.Put<HRESULT>(S_OK);
    return true;
  }
};

}  // namespace platform::rpc

// ITypeInfo's methods in its vtable order. GetTypeComp's and GetVarDesc's outputs never travel
// (type information here answers neither); CreateInstance's DCOM form leaves out the outer unknown.
#define ITYPEINFO_METHODS(M)                                                                              \
  M(GetTypeAttr, OutDesc<&ITypeInfo::ReleaseTypeAttr>) M(GetTypeComp, NotRemoted)                        \
  M(GetFuncDesc, In, OutDesc<&ITypeInfo::ReleaseFuncDesc>) M(GetVarDesc, In, OutDesc<&ITypeInfo::ReleaseVarDesc>) \
  M(GetNames, In, OutFill<2, 3, BstrCodecs>, In, Out) M(GetRefTypeOfImplType, In, Out)                   \
  M(GetImplTypeFlags, In, Out) M(GetIDsOfNames, AnsweredBy<&IdsOfNamesThroughTypeInfo>)               \
  M(Invoke, AnsweredBy<&InvokeThroughDispatch>)                          \
  M(GetDocumentation, InRefFlags<1, 4>, FlaggedOut<0, 1>, FlaggedOut<0, 2>, FlaggedOut<0, 4>,             \
    FlaggedOut<0, 8>)                                                                                     \
  M(GetDllEntry, In, InRefFlags<2, 3>, FlaggedOut<1, 1>, FlaggedOut<1, 2>, FlaggedOut<1, 4>)             \
  M(GetRefTypeInfo, In, Out) M(AddressOfMember, NotOnWire) M(CreateInstance, LocalIn, In, IidIs<1>)      \
  M(GetMops, In, BstrOut) M(GetContainingTypeLib, Out, Out) M(ReleaseTypeAttr, NotOnWire)                \
  M(ReleaseFuncDesc, NotOnWire) M(ReleaseVarDesc, NotOnWire)

// ITypeLib's methods in its vtable order; IsName and FindName are not offered to other processes.
#define ITYPELIB_METHODS(M)                                                                               \
  M(GetTypeInfoCount, RemoteCount) M(GetTypeInfo, In, Out) M(GetTypeInfoType, In, Out)                   \
  M(GetTypeInfoOfGuid, In, Out) M(GetLibAttr, OutDesc<&ITypeLib::ReleaseTLibAttr>) M(GetTypeComp, NotRemoted) \
  M(GetDocumentation, InRefFlags<1, 4>, FlaggedOut<0, 1>, FlaggedOut<0, 2>, FlaggedOut<0, 4>,             \
    FlaggedOut<0, 8>)                                                                                     \
  M(IsName, NotOnWire) M(FindName, NotOnWire) M(ReleaseTLibAttr, NotOnWire)
