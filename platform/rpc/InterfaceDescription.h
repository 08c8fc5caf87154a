#pragma once
// One declarative description per interface drives both its proxy and its stub.
//
// An interface is described by a list of its methods in vtable order (IUnknown's three excluded,
// a base interface's methods included), each with one attribute per parameter:
//   In            a value, a string, an interface pointer, or a unique pointer to one value
//   Out           a unique out pointer: the callee's value (strings, structures, interfaces are
//                 allocated by the receiving side and owned by the caller)
//   InOut         a unique pointer whose value goes in and comes back replaced
//   InArray<N>    an array exactly as long as the count in parameter N
//   OutArray<N>   an array the callee allocates, as long as the count in parameter N
//   OutFill<N,M>  the caller's buffer of N elements that the callee fills; M counts the filled ones
//                 (OutFill<N,M,C>: the elements travel by the codecs C names, as BSTRs do)
//   OutSized<N>   the caller's buffer of N numbers, all of which come back (to a DCOM caller also
//                 when the call fails: the names an IDispatch knows of those it was asked)
//   IidIs<N>      an out interface pointer of the interface named by parameter N
//   LocalIn       as In, but DCOM's form of the method leaves it out: its stub passes the default
// and QUARNEL_RPC_INTERFACE(I, LIST) makes the description, its proxy class and its stub table:
//   #define IFOO_METHODS(M) M(Get, In, Out) M(Reset)
//   QUARNEL_RPC_INTERFACE(IFoo, IFOO_METHODS)
// Replies carry the HRESULT and, when it is a success, the out parameters; on a failure every
// out parameter is left null.
//
// The same list drives the NDR stubs that serve DCOM callers: In is an [in] value ([in, string]
// for a string, [in, unique] for a pointer), Out an [out] ref pointer, InOut an [in, out] one,
// InArray<N> [in, size_is(N)], OutArray<N> [out, size_is(, N)], OutFill<N, M> [out, size_is(N),
// length_is(*M)], IidIs<N> [out, iid_is(N)]; each parameter's referents follow it, and the
// HRESULT closes the reply. On a failure the out parameters travel null. Proxies whose object
// lives in a DCOM process (those with a channel) send the same NDR forms: [out] pointers are ref
// pointers there, so a null one fails the call before it is sent.

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dcom/DcomChannel.h"
#include "platform/dcom/NdrMarshal.h"
#include "platform/dcom/Orpc.h"
#include "platform/rpc/Marshal.h"

namespace platform::rpc {

struct In {};
struct Out {};
struct InOut {};
template <int N>
struct InArray {};
template <int N>
struct OutArray {};
template <int N, int M, class Codecs = void>
struct OutFill {};
template <int N>
struct IidIs {};

// The most elements a stub allocates for a caller's buffer.
inline constexpr DWORD kMaxFillElements = 1u << 20;

template <class T>
DWORD CountValue(const T& value) {
  if constexpr (std::is_pointer_v<T> && std::is_arithmetic_v<std::remove_pointer_t<T>>) {
    return value != nullptr ? static_cast<DWORD>(*value) : 0;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return static_cast<DWORD>(value);
  } else {
    return 0;
  }
}

template <class T>
const GUID& IidValue(const T& value) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, GUID>) {
    return value;
  } else {
    return GUID_NULL;
  }
}

template <class P, class A>
struct Param;

// How an array's elements travel: as their type does, or as Codecs' Local and Ndr say.
template <class T, class Codecs>
struct ElementCodecs {
  using Local = typename Codecs::Local;
  using Ndr = typename Codecs::Ndr;
};
template <class T>
struct ElementCodecs<T, void> {
  using Local = Codec<T>;
  using Ndr = dcom::NdrCodec<T>;
};

struct NoState {};

// What a parameter does not do in one of the passes; the attributes below hide what they do.
struct StorageBase {
  bool wanted = true;  // the caller passed a pointer for the out value
  DWORD Count() const { return 0; }
  const GUID& Iid() const { return GUID_NULL; }
};

template <class P>
struct ParamDefaults {
  using State = NoState;
  static void ProxyClear(P&) {}
  template <class Args>
  static void ProxyWrite(CRpcWriter&, P&, Args&) {}
  template <class Args, class S>
  static bool ProxyRead(CRpcReader&, P&, S&, Args&) {
    return true;
  }
  template <class Args, class S>
  static bool ProxyCheck(P&, S&, Args&) {
    return true;
  }
  template <class S>
  static void ProxyFree(P&, S&) {}
  // Tells the parameter the object the stub calls, before anything is read.
  template <class S>
  static void StubBind(S&, void*) {}
  template <class S>
  static bool StubRead(CRpcReader&, S&) {
    return true;
  }
  template <class S, class All>
  static bool StubPrepare(S&, All&) {
    return true;
  }
  template <class S, class All>
  static void StubWrite(CRpcWriter&, S&, All&, HRESULT) {}
  template <class S>
  static bool NdrStubRead(dcom::CNdrReader&, S&) {
    return true;
  }
  template <class S, class All>
  static void NdrStubWrite(dcom::CNdrWriter&, S&, All&, HRESULT) {}
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter&, P&, Args&) {}
  template <class Args, class S>
  static bool NdrProxyRead(dcom::CNdrReader&, P&, S&, Args&) {
    return true;
  }
  template <class S>
  static void NdrProxyCommit(P&, S&) {}
};

// An [out] ref pointer of NDR cannot be null.
inline constexpr HRESULT kNullRefPointer = MakeHResult(0x800706F4);

template <class P>
void RequireOutPointer(dcom::CNdrWriter& writer, const P& argument) {
  if (argument == nullptr) writer.SetError(kNullRefPointer);
}

// Out pointers travel as a presence byte: the callee sees null where the caller passed null.
template <class P>
struct OutPointerParam : ParamDefaults<P> {
  static void ProxyClear(P& argument) {
    if (argument != nullptr) *argument = {};
  }
  template <class Args>
  static void ProxyWrite(CRpcWriter& writer, P& argument, Args&) {
    writer.Put<BYTE>(argument != nullptr ? 1 : 0);
  }
  template <class S>
  static bool StubRead(CRpcReader& reader, S& storage) {
    BYTE wanted = 0;
    if (!reader.Get(wanted) || wanted > 1) return reader.Fail();
    storage.wanted = wanted != 0;
    return true;
  }
};

template <class T>
struct ValueStorage : StorageBase {
  T value{};
  DWORD Count() const { return CountValue(value); }
  const GUID& Iid() const { return IidValue(value); }
};

// An [in] argument belongs to the stub for the call, and the method may neither keep nor free it:
// when all it holds is memory, the stub reads it into an arena of its own, freed whole after the
// call. A DCOM caller's arguments are read into task memory, as before.
template <class Base>
struct ArenaStorage : Base {
  CCallArena arena;
  bool inArena = false;
};

template <class T, class S, class Read>
bool ReadInArgument(CRpcReader& reader, S& storage, Read read) {
  storage.inArena = HoldsOnlyMemory<T>();
  if (!storage.inArena) return read();
  storage.arena.Expect(reader.Remaining());
  reader.SetArena(&storage.arena);
  const bool ok = read();
  reader.SetArena(nullptr);
  return ok;
}

template <class P>
struct Param<P, In> : ParamDefaults<P> {
  using Value = std::remove_cvref_t<P>;
  using Storage = ArenaStorage<ValueStorage<Value>>;
  template <class Args>
  static void ProxyWrite(CRpcWriter& writer, P& argument, Args&) {
    Codec<Value>::Write(writer, argument);
  }
  static bool StubRead(CRpcReader& reader, Storage& storage) {
    return ReadInArgument<Value>(reader, storage, [&] { return Codec<Value>::Read(reader, storage.value); });
  }
  static bool NdrStubRead(dcom::CNdrReader& reader, Storage& storage) {
    if constexpr (std::is_same_v<Value, wchar_t*> || std::is_same_v<Value, const wchar_t*>) {
      wchar_t* text = nullptr;
      const bool ok = dcom::ReadString(reader, text);
      storage.value = text;
      return ok;
    } else {
      return dcom::NdrCodec<Value>::Read(reader, storage.value);
    }
  }
  static P StubArg(Storage& storage) { return storage.value; }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    if (!storage.inArena) Codec<Value>::Free(storage.value);
  }
  // An [in, string] is a ref pointer: a null one travels as an empty string.
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, P& argument, Args&) {
    if constexpr (std::is_same_v<Value, wchar_t*> || std::is_same_v<Value, const wchar_t*>) {
      dcom::WriteString(writer, argument != nullptr ? argument : L"");
    } else {
      dcom::NdrCodec<Value>::Write(writer, argument);
    }
  }
};

struct LocalIn {};

template <class P>
struct Param<P, LocalIn> : Param<P, In> {
  static bool NdrStubRead(dcom::CNdrReader&, typename Param<P, In>::Storage&) { return true; }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter&, P&, Args&) {}
};

template <class T>
struct Param<T*, Out> : OutPointerParam<T*> {
  using Storage = ValueStorage<T>;
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, T*& argument, NoState&, Args&) {
    return argument == nullptr || Codec<T>::Read(reader, *argument);
  }
  static void ProxyFree(T*& argument, NoState&) {
    if (argument != nullptr) Codec<T>::Free(*argument);
    OutPointerParam<T*>::ProxyClear(argument);
  }
  static T* StubArg(Storage& storage) { return storage.wanted ? &storage.value : nullptr; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All&, HRESULT) {
    if (storage.wanted) Codec<T>::Write(writer, storage.value);
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All&, HRESULT) {
    dcom::NdrCodec<T>::Write(writer, storage.value);
  }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    Codec<T>::Free(storage.value);
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, T*& argument, Args&) {
    RequireOutPointer(writer, argument);
  }
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T*& argument, NoState&, Args&) {
    return dcom::NdrCodec<T>::Read(reader, *argument);
  }
};

template <class T>
struct FreshState {
  T fresh{};
};

template <class T>
struct Param<T*, InOut> : OutPointerParam<T*> {
  using Storage = ValueStorage<T>;
  using State = FreshState<T>;
  static void ProxyClear(T*&) {}
  template <class Args>
  static void ProxyWrite(CRpcWriter& writer, T*& argument, Args& args) {
    OutPointerParam<T*>::ProxyWrite(writer, argument, args);
    if (argument != nullptr) Codec<T>::Write(writer, *argument);
  }
  // The caller's value is replaced only by a complete new one.
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, T*& argument, State&, Args&) {
    if (argument == nullptr) return true;
    T fresh{};
    if (!Codec<T>::Read(reader, fresh)) return false;
    Codec<T>::Free(*argument);
    *argument = fresh;
    return true;
  }
  static bool StubRead(CRpcReader& reader, Storage& storage) {
    return OutPointerParam<T*>::StubRead(reader, storage) && (!storage.wanted || Codec<T>::Read(reader, storage.value));
  }
  static bool NdrStubRead(dcom::CNdrReader& reader, Storage& storage) {
    return dcom::NdrCodec<T>::Read(reader, storage.value);
  }
  static T* StubArg(Storage& storage) { return storage.wanted ? &storage.value : nullptr; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All&, HRESULT) {
    if (storage.wanted) Codec<T>::Write(writer, storage.value);
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All&, HRESULT) {
    dcom::NdrCodec<T>::Write(writer, storage.value);
  }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    Codec<T>::Free(storage.value);
  }
  static void ProxyFree(T*&, State& state) { Codec<T>::Free(state.fresh); }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, T*& argument, Args&) {
    RequireOutPointer(writer, argument);
    if (argument != nullptr) dcom::NdrCodec<T>::Write(writer, *argument);
  }
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T*&, State& state, Args&) {
    return dcom::NdrCodec<T>::Read(reader, state.fresh);
  }
  static void NdrProxyCommit(T*& argument, State& state) {
    Codec<T>::Free(*argument);
    *argument = state.fresh;
    state.fresh = T{};
  }
};

template <class P, int N>
struct Param<P, InArray<N>> : ParamDefaults<P> {
  using T = std::remove_cv_t<std::remove_pointer_t<P>>;
  struct Elements : StorageBase {
    T* data = nullptr;
    DWORD count = 0;
  };
  using Storage = ArenaStorage<Elements>;
  template <class Args>
  static void ProxyWrite(CRpcWriter& writer, P& argument, Args& args) {
    WriteArray<T>(writer, argument, CountValue(std::get<N>(args)));
  }
  static bool StubRead(CRpcReader& reader, Storage& storage) {
    return ReadInArgument<T>(reader, storage, [&] { return ReadArray(reader, storage.data, storage.count); });
  }
  static bool NdrStubRead(dcom::CNdrReader& reader, Storage& storage) {
    return dcom::ReadConformantArray(reader, storage.data, storage.count, dcom::NdrMinBytes<T>());
  }
  // The array is exactly as long as its count parameter.
  template <class All>
  static bool StubPrepare(Storage& storage, All& all) {
    return storage.data == nullptr || storage.count == std::get<N>(all).Count();
  }
  static P StubArg(Storage& storage) { return storage.data; }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    if (!storage.inArena) FreeArray(storage.data, std::max<DWORD>(storage.count, storage.data != nullptr ? 1 : 0));
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, P& argument, Args& args) {
    const DWORD count = CountValue(std::get<N>(args));
    if (argument == nullptr && count != 0) writer.SetError(E_POINTER);
    dcom::WriteConformantArray<T>(writer, argument, argument != nullptr ? count : 0);
  }
};

struct CountState {
  DWORD count = 0;
};

template <class T, int N>
struct Param<T**, OutArray<N>> : OutPointerParam<T**> {
  using State = CountState;
  struct Storage : StorageBase {
    T* data = nullptr;
  };
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, T**& argument, State& state, Args&) {
    return argument == nullptr || ReadArray(reader, *argument, state.count);
  }
  // A reply whose array is not as long as its count would let the caller read past it.
  template <class Args>
  static bool ProxyCheck(T**& argument, State& state, Args& args) {
    return argument == nullptr || *argument == nullptr || state.count == CountValue(std::get<N>(args));
  }
  static void ProxyFree(T**& argument, State& state) {
    if (argument != nullptr) FreeArray(*argument, state.count);
  }
  static T** StubArg(Storage& storage) { return storage.wanted ? &storage.data : nullptr; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All& all, HRESULT) {
    if (storage.wanted) WriteArray<T>(writer, storage.data, std::get<N>(all).Count());
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All& all, HRESULT) {
    const T* elements = storage.data;
    const DWORD count = std::get<N>(all).Count();
    writer.PutPointer(elements != nullptr,
                      [&writer, elements, count] { dcom::WriteConformantArray(writer, elements, count); });
  }
  template <class All>
  static void StubFree(Storage& storage, All& all) {
    FreeArray(storage.data, std::get<N>(all).Count());
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, T**& argument, Args&) {
    RequireOutPointer(writer, argument);
  }
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T**& argument, State& state, Args&) {
    bool present = false;
    if (!reader.GetPointer(present)) return false;
    if (present) {
      reader.Defer([&reader, &argument, &state] {
        return dcom::ReadConformantArray(reader, *argument, state.count, dcom::NdrMinBytes<T>());
      });
    }
    return true;
  }
};

template <class T, int N, int M, class Codecs>
struct Param<T*, OutFill<N, M, Codecs>> : ParamDefaults<T*> {
  using Wire = ElementCodecs<T, Codecs>;
  using State = CountState;
  struct Storage : StorageBase {
    T* data = nullptr;
    DWORD capacity = 0;
  };
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, T*& argument, State& state, Args& args) {
    DWORD count = 0;
    if (!reader.GetCount(count, MinWireBytes<T>())) return false;
    if (count > CountValue(std::get<N>(args)) || (count != 0 && argument == nullptr)) return reader.Fail();
    for (; state.count < count; ++state.count) {
      if (!Wire::Local::Read(reader, argument[state.count])) return false;
    }
    return true;
  }
  template <class Args>
  static bool ProxyCheck(T*&, State& state, Args& args) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<std::tuple_element_t<M, Args>>>) {
      if (std::get<M>(args) == nullptr) return true;
    }
    return state.count == CountValue(std::get<M>(args));
  }
  static void ProxyFree(T*& argument, State& state) {
    for (DWORD i = 0; i < state.count; ++i) Wire::Local::Free(argument[i]);
    state.count = 0;
  }
  template <class All>
  static bool StubPrepare(Storage& storage, All& all) {
    storage.capacity = std::get<N>(all).Count();
    if (storage.capacity > kMaxFillElements) return false;
    const DWORD allocated = std::max<DWORD>(storage.capacity, 1);
    storage.data = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * allocated));
    if (storage.data == nullptr) return false;
    for (DWORD i = 0; i < allocated; ++i) new (&storage.data[i]) T{};
    return true;
  }
  static T* StubArg(Storage& storage) { return storage.data; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All& all, HRESULT hr) {
    const auto& fetched = std::get<M>(all);
    const DWORD count =
        fetched.wanted ? std::min(fetched.Count(), storage.capacity) : (hr == S_OK ? storage.capacity : 0);
    writer.Put<DWORD>(count);
    for (DWORD i = 0; i < count; ++i) Wire::Local::Write(writer, storage.data[i]);
  }
  // A conformant varying array as long as the caller's buffer, holding the fetched elements.
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All& all, HRESULT hr) {
    const auto& fetched = std::get<M>(all);
    const DWORD count = SUCCEEDED(hr) ? std::min(fetched.Count(), storage.capacity) : 0;
    writer.Put<DWORD>(storage.capacity);
    writer.Put<DWORD>(0);
    writer.Put<DWORD>(count);
    if (count != 0) writer.Align(Wire::Ndr::Alignment());
    for (DWORD i = 0; i < count; ++i) Wire::Ndr::Write(writer, storage.data[i]);
  }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    if (storage.data == nullptr) return;
    for (DWORD i = 0; i < std::max<DWORD>(storage.capacity, 1); ++i) Wire::Local::Free(storage.data[i]);
    CoTaskMemFree(storage.data);
    storage.data = nullptr;
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, T*& argument, Args& args) {
    if (CountValue(std::get<N>(args)) != 0) RequireOutPointer(writer, argument);
  }
  // The filled elements of a conformant varying array no longer than the caller's buffer.
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T*& argument, State& state, Args& args) {
    DWORD capacity = 0;
    DWORD offset = 0;
    DWORD count = 0;
    if (!reader.Get(capacity) || !reader.Get(offset) || !reader.GetCount(count, dcom::NdrMinBytes<T>())) return false;
    if (offset != 0 || count > capacity || count > CountValue(std::get<N>(args))) return reader.Fail();
    if (count != 0 && !reader.Align(Wire::Ndr::Alignment())) return false;
    for (; state.count < count; ++state.count) {
      if (!Wire::Ndr::Read(reader, argument[state.count])) return false;
    }
    return true;
  }
};

template <int N>
struct OutSized {};

template <class T, int N>
struct Param<T*, OutSized<N>> : ParamDefaults<T*> {
  static_assert(std::is_arithmetic_v<T>, "numbers only: a failed call's elements are sent as they stand");
  struct Storage : StorageBase {
    std::vector<T> data;
  };
  template <class Args, class S>
  static bool ProxyRead(CRpcReader& reader, T*& argument, S&, Args& args) {
    DWORD count = 0;
    if (!reader.GetCount(count, sizeof(T))) return false;
    if (count != CountValue(std::get<N>(args)) || (count != 0 && argument == nullptr)) return reader.Fail();
    return reader.GetBytes(argument, sizeof(T) * count);
  }
  template <class All>
  static bool StubPrepare(Storage& storage, All& all) {
    const DWORD count = std::get<N>(all).Count();
    if (count > kMaxFillElements) return false;
    storage.data.assign(count, T{});
    return true;
  }
  static T* StubArg(Storage& storage) { return storage.data.data(); }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All&, HRESULT) {
    writer.Put<DWORD>(static_cast<DWORD>(storage.data.size()));
    writer.PutBytes(storage.data.data(), sizeof(T) * storage.data.size());
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All&, HRESULT) {
    writer.Put<DWORD>(static_cast<DWORD>(storage.data.size()));
    for (T value : storage.data) writer.Put<T>(value);
  }
  template <class All>
  static void StubFree(Storage&, All&) {}
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, T*& argument, Args& args) {
    if (CountValue(std::get<N>(args)) != 0) RequireOutPointer(writer, argument);
  }
  template <class Args, class S>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T*& argument, S&, Args& args) {
    DWORD count = 0;
    if (!reader.GetCount(count, sizeof(T))) return false;
    if (count != CountValue(std::get<N>(args))) return reader.Fail();
    for (DWORD i = 0; i < count; ++i) {
      if (!reader.Get(argument[i])) return false;
    }
    return true;
  }
};

template <class P, int N>
struct Param<P, IidIs<N>> : OutPointerParam<P> {
  struct Storage : StorageBase {
    void* object = nullptr;
  };
  template <class Args>
  static bool ProxyRead(CRpcReader& reader, P& argument, NoState&, Args& args) {
    return argument == nullptr || ReadInterface(reader, std::get<N>(args), reinterpret_cast<void**>(argument));
  }
  static void ProxyFree(P& argument, NoState&) {
    if (argument != nullptr && *argument != nullptr) static_cast<IUnknown*>(*reinterpret_cast<void**>(argument))->Release();
    OutPointerParam<P>::ProxyClear(argument);
  }
  static P StubArg(Storage& storage) { return storage.wanted ? reinterpret_cast<P>(&storage.object) : nullptr; }
  template <class All>
  static void StubWrite(CRpcWriter& writer, Storage& storage, All& all, HRESULT) {
    if (storage.wanted) WriteInterface(writer, static_cast<IUnknown*>(storage.object), std::get<N>(all).Iid());
  }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage& storage, All& all, HRESULT) {
    dcom::WriteInterface(writer, static_cast<IUnknown*>(storage.object), std::get<N>(all).Iid());
  }
  template <class All>
  static void StubFree(Storage& storage, All&) {
    if (storage.object != nullptr) static_cast<IUnknown*>(storage.object)->Release();
    storage.object = nullptr;
  }
  template <class Args>
  static void NdrProxyWrite(dcom::CNdrWriter& writer, P& argument, Args&) {
    RequireOutPointer(writer, argument);
  }
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, P& argument, NoState&, Args& args) {
    return dcom::ReadInterface(reader, IidValue(std::get<N>(args)), reinterpret_cast<void**>(argument));
  }
};

// An out interface pointer of a type that never travels (ITypeComp): always null.
struct NotRemoted {};

template <class T>
struct Param<T**, NotRemoted> : OutPointerParam<T**> {
  struct Storage : StorageBase {
    T* object = nullptr;
  };
  template <class Args>
  static void ProxyWrite(CRpcWriter&, T**&, Args&) {}
  static bool StubRead(CRpcReader&, Storage&) { return true; }
  template <class All>
  static void NdrStubWrite(dcom::CNdrWriter& writer, Storage&, All&, HRESULT) {
    writer.Put<DWORD>(0);
  }
  static T** StubArg(Storage& storage) { return &storage.object; }
  template <class All>
  static void StubFree(Storage&, All&) {}
  template <class Args>
  static bool NdrProxyRead(dcom::CNdrReader& reader, T**&, NoState&, Args&) {
    DWORD null = 0;
    return reader.Get(null) && (null == 0 || reader.Fail());
  }
};

// The proxy of an interface: every method forwards to the description's call (the mixins below).
class CInterfaceProxyBase {
 public:
  virtual ~CInterfaceProxyBase() = default;
  virtual IUnknown* Interface() = 0;
  IUnknown* manager = nullptr;  // the identity that owns this proxy and counts its references
  ULONGLONG ipid = 0;
  dcom::IDcomChannel* channel = nullptr;  // set for an object in a DCOM process
  REFIID Iid() const { return *iid_; }
  void SetIid(const IID* iid) { iid_ = iid; }

 private:
  const IID* iid_ = &IID_NULL;
};

// Sends one call through the proxy's connection; reply holds the answer's body.
HRESULT InvokeRemote(CInterfaceProxyBase* proxy, DWORD method, CRpcWriter& request, std::vector<BYTE>& reply);
CRpcConnection* ProxyConnection(CInterfaceProxyBase* proxy);

template <class Sig, class... Attrs>
struct MethodOf;

template <class R, class C, class... A, class... Attrs>
struct MethodOf<R (C::*)(A...), Attrs...> {
  static_assert(sizeof...(A) == sizeof...(Attrs), "one attribute per parameter");
  using Params = std::tuple<Param<A, Attrs>...>;
  template <std::size_t I>
  using P = std::tuple_element_t<I, Params>;
  static constexpr auto kIndices = std::index_sequence_for<A...>{};

  template <auto Pm>
  static R ProxyCall(CInterfaceProxyBase* proxy, DWORD method, A... a) {
    // A callback may release the caller's last reference while this call waits.
    CComPtr<IUnknown> keepAlive(proxy->manager);
    std::tuple<A&...> args(a...);
    std::tuple<typename Param<A, Attrs>::State...> states;
    const HRESULT hr = [&]<std::size_t... I>(std::index_sequence<I...>) -> HRESULT {
      (P<I>::ProxyClear(std::get<I>(args)), ...);
      CRpcWriter request(ProxyConnection(proxy));
      (P<I>::ProxyWrite(request, std::get<I>(args), args), ...);
      if (FAILED(request.Error())) return request.Error();
      std::vector<BYTE> reply;
      HRESULT result = InvokeRemote(proxy, method, request, reply);
      if (FAILED(result)) return result;
      CRpcReader reader(reply.data(), reply.size(), ProxyConnection(proxy));
      if (!reader.Get(result)) return RPC_E_INVALID_DATA;
      if (FAILED(result)) return result;
      const bool ok = (P<I>::ProxyRead(reader, std::get<I>(args), std::get<I>(states), args) && ...) &&
                      reader.AtEnd() && (P<I>::ProxyCheck(std::get<I>(args), std::get<I>(states), args) && ...);
      if (ok) return result;
      (P<I>::ProxyFree(std::get<I>(args), std::get<I>(states)), ...);
      return RPC_E_INVALID_DATA;
    }(kIndices);
    if constexpr (!std::is_void_v<R>) return hr;
  }

  // The same call to an object in a DCOM process.
  template <auto Pm>
  static R NdrProxyCall(CInterfaceProxyBase* proxy, DWORD method, A... a) {
    CComPtr<IUnknown> keepAlive(proxy->manager);
    std::tuple<A&...> args(a...);
    std::tuple<typename Param<A, Attrs>::State...> states;
    const HRESULT hr = [&]<std::size_t... I>(std::index_sequence<I...>) -> HRESULT {
      (P<I>::ProxyClear(std::get<I>(args)), ...);
      dcom::IDcomChannel* channel = proxy->channel;
      dcom::CNdrWriter request;
      request.objrefs = channel->ObjRefs();
      dcom::WriteOrpcThis(request);
      ((P<I>::NdrProxyWrite(request, std::get<I>(args), args), request.FlushDeferred()), ...);
      if (FAILED(request.Error())) return request.Error();
      dcom::SNdrReply reply;
      HRESULT result = channel->Call(*proxy, method, request, &reply);
      if (FAILED(result)) return result;
      if (result == dcom::kCallQueued) return S_OK;
      dcom::CNdrReader reader(reply.bytes.data(), reply.bytes.size(), reply.bigEndian);
      reader.objrefs = channel->ObjRefs();
      const bool ok = dcom::ReadOrpcThat(reader) &&
                      ((P<I>::NdrProxyRead(reader, std::get<I>(args), std::get<I>(states), args) &&
                        reader.FlushDeferred()) &&
                       ...) &&
                      reader.Get(result);
      if (ok && SUCCEEDED(result) && (P<I>::ProxyCheck(std::get<I>(args), std::get<I>(states), args) && ...)) {
        (P<I>::NdrProxyCommit(std::get<I>(args), std::get<I>(states)), ...);
        return result;
      }
      (P<I>::ProxyFree(std::get<I>(args), std::get<I>(states)), ...);
      return ok ? (FAILED(result) ? result : RPC_E_INVALID_DATA) : RPC_E_INVALID_DATA;
    }(kIndices);
    if constexpr (!std::is_void_v<R>) return hr;
  }

  // false: the request is malformed and the connection ends.
  template <auto Pm>
  static bool Stub(void* object, CRpcReader& reader, CRpcWriter& reply) {
    std::tuple<typename Param<A, Attrs>::Storage...> storage;
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> bool {
      (P<I>::StubBind(std::get<I>(storage), object), ...);
      const bool ok = (P<I>::StubRead(reader, std::get<I>(storage)) && ...) && reader.AtEnd() &&
                      (P<I>::StubPrepare(std::get<I>(storage), storage) && ...);
      if (ok) {
        HRESULT hr = S_OK;
        if constexpr (std::is_void_v<R>) {
          (static_cast<C*>(object)->*Pm)(P<I>::StubArg(std::get<I>(storage))...);
        } else {
          hr = (static_cast<C*>(object)->*Pm)(P<I>::StubArg(std::get<I>(storage))...);
        }
        reply.Put<HRESULT>(hr);
        if (SUCCEEDED(hr)) (P<I>::StubWrite(reply, std::get<I>(storage), storage, hr), ...);
        if (FAILED(reply.Error())) {
          const HRESULT error = reply.Error();
          reply.Bytes().clear();
          reply.Put<HRESULT>(error);
        }
      }
      (P<I>::StubFree(std::get<I>(storage), storage), ...);
      return ok;
    }(kIndices);
  }

  // The same for a DCOM caller: the [in] parameters in NDR, the [out] ones and the HRESULT back.
  // false: the request is malformed.
  template <auto Pm>
  static bool NdrStub(void* object, dcom::CNdrReader& reader, dcom::CNdrWriter& reply) {
    std::tuple<typename Param<A, Attrs>::Storage...> storage;
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> bool {
      (P<I>::StubBind(std::get<I>(storage), object), ...);
      const bool ok = ((P<I>::NdrStubRead(reader, std::get<I>(storage)) && reader.FlushDeferred()) && ...) &&
                      (P<I>::StubPrepare(std::get<I>(storage), storage) && ...);
      if (ok) {
        HRESULT hr = S_OK;
        if constexpr (std::is_void_v<R>) {
          (static_cast<C*>(object)->*Pm)(P<I>::StubArg(std::get<I>(storage))...);
        } else {
          hr = (static_cast<C*>(object)->*Pm)(P<I>::StubArg(std::get<I>(storage))...);
        }
        const std::size_t start = reply.Bytes().size();
        for (int pass = 0; pass < 2; ++pass) {
          // A failed call, or one whose answer cannot travel, answers its out parameters null.
          if (FAILED(hr)) (P<I>::StubFree(std::get<I>(storage), storage), ...);
          ((P<I>::NdrStubWrite(reply, std::get<I>(storage), storage, hr), reply.FlushDeferred()), ...);
          if (SUCCEEDED(reply.Error()) || FAILED(hr)) break;
          hr = reply.Error();
          reply.Bytes().resize(start);
        }
        reply.Put<HRESULT>(hr);
      }
      (P<I>::StubFree(std::get<I>(storage), storage), ...);
      return ok;
    }(kIndices);
  }
};

template <auto Pm, class... Attrs>
using Method = MethodOf<decltype(Pm), Attrs...>;

using StubFunction = bool (*)(void* object, CRpcReader& reader, CRpcWriter& reply);
using NdrStubFunction = bool (*)(void* object, dcom::CNdrReader& reader, dcom::CNdrWriter& reply);

struct CInterfaceDescription {
  const IID* iid;
  const char* name;
  DWORD methodCount;
  const StubFunction* stubs;
  // Makes the interface proxy that the proxy manager owns.
  CInterfaceProxyBase* (*createProxy)();
  // The stubs that serve DCOM callers, by method index.
  const NdrStubFunction* ndrStubs;
};

// The descriptions known to this process; the platform's own are always present.
void RegisterInterfaceDescription(const CInterfaceDescription* description);
const CInterfaceDescription* FindInterfaceDescription(REFIID iid);

template <class I>
class CInterfaceProxyRoot : public I, public CInterfaceProxyBase {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return manager->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return manager->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return manager->Release(); }
  IUnknown* Interface() override { return static_cast<I*>(this); }

 protected:
  template <class M, auto Pm, class... A>
  auto Forward(DWORD method, A&&... a) {
    if (channel != nullptr) return M::template NdrProxyCall<Pm>(this, method, std::forward<A>(a)...);
    return M::template ProxyCall<Pm>(this, method, std::forward<A>(a)...);
  }
};

template <class Base, template <class> class... Mixins>
struct ProxyChain;
template <class Base>
struct ProxyChain<Base> {
  using Type = Base;
};
template <class Base, template <class> class First, template <class> class... Rest>
struct ProxyChain<Base, First, Rest...> {
  using Type = First<typename ProxyChain<Base, Rest...>::Type>;
};

template <class Proxy>
CInterfaceProxyBase* CreateProxy() {
  return new (std::nothrow) Proxy();
}

}  // namespace platform::rpc

#define QUARNEL_RPC_INDEX(Name, ...) k##Name,
#define QUARNEL_RPC_MIXIN(Name, ...)                                                                   \
  using Method_##Name = ::platform::rpc::Method<&Itf::Name __VA_OPT__(, ) __VA_ARGS__>;               \
  template <class Base, class Sig = decltype(&Itf::Name)>                                             \
  struct Mixin_##Name;                                                                                \
  template <class Base, class R, class C, class... A>                                                 \
  struct Mixin_##Name<Base, R (C::*)(A...)> : Base {                                                  \
    R STDMETHODCALLTYPE Name(A... a) override {                                                       \
      return this->template Forward<Method_##Name, &Itf::Name>(k##Name, a...);                        \
    }                                                                                                 \
  };                                                                                                  \
  template <class Base>                                                                               \
  using M_##Name = Mixin_##Name<Base>;
#define QUARNEL_RPC_MIXIN_NAME(Name, ...) M_##Name,
#define QUARNEL_RPC_STUB(Name, ...) &Method_##Name::template Stub<&Itf::Name>,
#define QUARNEL_RPC_NDR_STUB(Name, ...) &Method_##Name::template NdrStub<&Itf::Name>,

// Defines the description quarnel_rpc_<I>::kDescription of interface I from its method list.
#define QUARNEL_RPC_INTERFACE(I, METHODS)                                                                   \
  namespace quarnel_rpc_##I {                                                                               \
  using Itf = I;                                                                                            \
  enum : DWORD { METHODS(QUARNEL_RPC_INDEX) kMethodCount };                                                 \
  METHODS(QUARNEL_RPC_MIXIN)                                                                                \
  template <class Base>                                                                                     \
  using M_End = Base;                                                                                       \
  class Proxy final                                                                                         \
      : public ::platform::rpc::ProxyChain<::platform::rpc::CInterfaceProxyRoot<I>,                         \
                                           METHODS(QUARNEL_RPC_MIXIN_NAME) M_End>::Type {};                 \
  inline const ::platform::rpc::StubFunction kStubs[] = {METHODS(QUARNEL_RPC_STUB) nullptr};               \
  inline const ::platform::rpc::NdrStubFunction kNdrStubs[] = {METHODS(QUARNEL_RPC_NDR_STUB) nullptr};      \
  inline const ::platform::rpc::CInterfaceDescription kDescription = {                                      \
      &uuidof<I>(), #I, kMethodCount, kStubs, &::platform::rpc::CreateProxy<Proxy>, kNdrStubs};             \
  }
