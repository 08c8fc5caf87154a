#pragma once
// The description of a dual interface for calls between processes, made from the same member list
// as its type information and dispatch table (platform/automation/TypeDescription.h):
//
//   #define IFOO_RPC_METHODS(M) IDISPATCH_METHODS(M) IFOO_MEMBERS(QUARNEL_RPC_DUAL_ENTRY, M)
//   QUARNEL_RPC_INTERFACE(IFoo, IFOO_RPC_METHODS)
//
// A described parameter travels as In (an input) or Out (an output or the result); BSTRs keep
// their length and are allocated with SysAllocString on the receiving side.

#include "platform/automation/TypeDescription.h"
#include "platform/rpc/DispatchMethods.h"

#define QUARNEL_RPC_DUAL_ENTRY(M, Method, Name, Dispid, Kind, Help, ...) M(Method __VA_OPT__(, ) __VA_ARGS__)

namespace platform::rpc {

struct BstrIn {};
struct BstrOut {};

template <>
struct Param<BSTR, BstrIn> : ParamDefaults<BSTR> {
  using Storage = ValueStorage<BSTR>;
  template <class Args>
  static void ProxyWrite(CRpcWriter& writer, BSTR& argument, Args&) {
    writer.PutString(argument, SysStringLen(argument));
  }
  static bool StubRead(CRpcReader& reader, Storage& storage) { return ReadBstr(reader, storage.value); }
  static bool NdrStubRead(dcom::CNdrReader& reader, Storage& storage) { return dcom::ReadBstr(reader, storage.value); }
  static BSTR StubArg(Storage& storage) { return storage.value; }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    SysFreeString(storage.value);
    storage.value = nullptr;
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, BSTR& argument, Args&) {
    dcom::WriteBstr(writer, argument);
  }
};

template <>
struct Param<BSTR*, BstrOut> : OutPointerParam<BSTR*> {
  using Storage = ValueStorage<BSTR>;
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, BSTR*& argument, NoState&, Args&) {
    return argument == nullptr || ReadBstr(reader, *argument);
  }
  static void ProxyFree(BSTR*& argument, NoState&) {
    if (argument != nullptr) SysFreeString(*argument);
    OutPointerParam<BSTR*>::ProxyClear(argument);
  }
  static BSTR* StubArg(Storage& storage) { return storage.wanted ? &storage.value : nullptr; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All&, HRESULT) {
    if (storage.wanted) writer.PutString(storage.value, SysStringLen(storage.value));
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All&, HRESULT) {
    dcom::WriteBstr(writer, storage.value);
  }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    SysFreeString(storage.value);
    storage.value = nullptr;
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, BSTR*& argument, Args&) {
    RequireOutPointer(writer, argument);
  }
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, BSTR*& argument, NoState&, Args&) {
    return dcom::ReadBstr(reader, *argument);
  }
};

template <automation::EArg Direction, class Tag>
using DescribedAttribute =
    std::conditional_t<Direction == automation::EArg::kIn,
                       std::conditional_t<std::is_same_v<Tag, automation::Vt<VT_BSTR>>, BstrIn, In>,
                       std::conditional_t<std::is_same_v<Tag, automation::Vt<VT_BSTR>>, BstrOut, Out>>;

template <class P, automation::EArg Direction, class Tag, automation::ArgName Name>
struct Param<P, automation::Arg<Direction, Tag, Name>> : Param<P, DescribedAttribute<Direction, Tag>> {};

}  // namespace platform::rpc
