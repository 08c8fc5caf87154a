#pragma once
// How each type travels (WireFormat.md). Codec<T> writes a T, reads one (the reading side owns
// what it reads: strings, arrays and structures in task memory, BSTRs with SysAllocString) and
// frees what it read. Structures describe their fields once, in VisitFields, and the same
// description drives writing, reading and freeing. A type that holds nothing but memory (see
// HoldsOnlyMemory) may instead be read into the reader's arena, which frees it all at once.

#include <cstring>
#include <string>
#include <type_traits>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "platform/rpc/CallArena.h"
#include "platform/rpc/RpcReader.h"
#include "platform/rpc/RpcWriter.h"
#include "platform/rpc/WireLimits.h"

namespace platform::rpc {

// Interface pointers: an object reference, in either direction (RpcConnection.cpp).
HRESULT WriteInterface(CRpcWriter& writer, IUnknown* object, REFIID iid);
bool ReadInterface(CRpcReader& reader, REFIID iid, void** object);

// Room for what a codec reads: in the reader's arena while it has one, else task memory.
inline void* AllocateRead(CRpcReader& reader, std::size_t bytes, std::size_t alignment) {
  CCallArena* const arena = reader.Arena();
  return arena != nullptr ? arena->Allocate(bytes, alignment) : CoTaskMemAlloc(bytes);
}

bool ReadBstr(CRpcReader& reader, BSTR& text);
bool ReadTaskString(CRpcReader& reader, wchar_t*& text);
// VARIANT with SAFEARRAYs (Marshal.cpp); VT_BYREF and VT_RECORD fail the writer with DISP_E_BADVARTYPE.
void WriteVariant(CRpcWriter& writer, const VARIANT& value);
bool ReadVariant(CRpcReader& reader, VARIANT& value);

template <class T, class = void>
struct Codec;

template <class T>
inline constexpr bool kIsInterfacePointer =
    std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_cv_t<std::remove_pointer_t<T>>>;

template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
struct Codec<T> {
  static void Write(CRpcWriter& writer, T value) {
    if constexpr (std::is_enum_v<T>) {
      writer.Put(static_cast<std::underlying_type_t<T>>(value));
    } else {
      writer.Put(value);
    }
  }
  static bool Read(CRpcReader& reader, T& value) {
    if constexpr (std::is_enum_v<T>) {
      std::underlying_type_t<T> raw{};
      if (!reader.Get(raw)) return false;
      value = static_cast<T>(raw);
      return true;
    } else {
      return reader.Get(value);
    }
  }
  static void Free(T&) {}
  static bool HoldsOnlyMemory() { return true; }
};

// Task-memory strings; a const string read by a stub is still owned, and freed, by the stub.
template <class T>
  requires std::is_same_v<T, wchar_t*> || std::is_same_v<T, const wchar_t*>
struct Codec<T> {
  static void Write(CRpcWriter& writer, const wchar_t* text) { writer.PutString(text); }
  static bool Read(CRpcReader& reader, T& text) {
    wchar_t* read = nullptr;
    const bool ok = ReadTaskString(reader, read);
    text = read;
    return ok;
  }
  static void Free(T& text) {
    CoTaskMemFree(const_cast<wchar_t*>(text));
    text = nullptr;
  }
  static bool HoldsOnlyMemory() { return true; }
};

// Whether all a read T holds is memory (numbers, strings, arrays, structures and pointers of
// them) that nothing has to free one by one, so that an arena may hold it. Codecs say so by
// HoldsOnlyMemory; BSTRs, VARIANTs, interfaces and codecs of their own do not.
template <class T>
bool HoldsOnlyMemory() {
  if constexpr (requires { Codec<T>::HoldsOnlyMemory(); }) {
    return Codec<T>::HoldsOnlyMemory();
  } else {
    return false;
  }
}

template <class T>
  requires kIsInterfacePointer<T>
struct Codec<T> {
  using Interface = std::remove_cv_t<std::remove_pointer_t<T>>;
  static void Write(CRpcWriter& writer, T object) { WriteInterface(writer, const_cast<Interface*>(object), uuidof<Interface>()); }
  static bool Read(CRpcReader& reader, T& object) {
    void* read = nullptr;
    const bool ok = ReadInterface(reader, uuidof<Interface>(), &read);
    object = static_cast<T>(read);
    return ok;
  }
  static void Free(T& object) {
    if (object != nullptr) const_cast<Interface*>(object)->Release();
    object = nullptr;
  }
};

template <>
struct Codec<VARIANT> {
  static void Write(CRpcWriter& writer, const VARIANT& value) { WriteVariant(writer, value); }
  static bool Read(CRpcReader& reader, VARIANT& value) { return ReadVariant(reader, value); }
  static void Free(VARIANT& value) { VariantClear(&value); }
};

// The least number of bytes one T takes on the wire: the size of a value-initialised T, which
// bounds the count of an array before it is allocated.
template <class T>
std::size_t MinWireBytes() {
  static const std::size_t bytes = [] {
    T value{};
    CRpcWriter writer;
    Codec<T>::Write(writer, value);
    return writer.Bytes().empty() ? std::size_t{1} : writer.Bytes().size();
  }();
  return bytes;
}

// Types that travel as their own bytes in memory (little-endian, no padding): arrays of them are
// copied whole. bool is left out: a byte read into it must be checked.
template <class T>
inline constexpr bool kPlainOnWire = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;
template <>
inline constexpr bool kPlainOnWire<FILETIME> = sizeof(FILETIME) == 2 * sizeof(DWORD);

// Arrays: a count and the elements; a null array as kNullCount.
template <class T>
void WriteArray(CRpcWriter& writer, const T* elements, DWORD count) {
  if (elements == nullptr) {
    writer.Put<DWORD>(kNullCount);
    return;
  }
  writer.Put<DWORD>(count);
  if constexpr (kPlainOnWire<T>) {
    writer.PutBytes(elements, sizeof(T) * count);
  } else {
    for (DWORD i = 0; i < count; ++i) Codec<T>::Write(writer, const_cast<T&>(elements[i]));
  }
}

template <class T>
void FreeArray(T*& elements, DWORD count) {
  if (elements == nullptr) return;
  for (DWORD i = 0; i < count; ++i) Codec<T>::Free(elements[i]);
  CoTaskMemFree(elements);
  elements = nullptr;
}

// What a failed read made: freed, unless the reader's arena holds it (and frees it with itself).
template <class T>
void DropRead(CRpcReader& reader, T*& elements, DWORD count) {
  if (reader.Arena() == nullptr) FreeArray(elements, count);
  elements = nullptr;
}

// Reads into task memory (or the reader's arena); on failure nothing stays allocated.
template <class T>
bool ReadArray(CRpcReader& reader, T*& elements, DWORD& count) {
  elements = nullptr;
  count = 0;
  DWORD wireCount = 0;
  if (!reader.GetCount(wireCount, MinWireBytes<T>(), true)) return false;
  if (wireCount == kNullCount) return true;
  // An empty array still has one element, so that it is not null; it is freed as one, so it is made too.
  const DWORD made = wireCount == 0 ? 1 : wireCount;
  auto* read = static_cast<T*>(AllocateRead(reader, sizeof(T) * made, alignof(T)));
  if (read == nullptr) return reader.Fail();
  for (DWORD i = 0; i < made; ++i) new (&read[i]) T{};
  if constexpr (kPlainOnWire<T>) {
    if (!reader.GetBytes(read, sizeof(T) * wireCount)) {
      DropRead(reader, read, made);
      return false;
    }
  } else {
    for (DWORD i = 0; i < wireCount; ++i) {
      if (!Codec<T>::Read(reader, read[i])) {
        DropRead(reader, read, made);
        return false;
      }
    }
  }
  elements = read;
  count = wireCount;
  return true;
}

// The three passes over a structure's fields.
struct FieldWriter {
  CRpcWriter& writer;
  template <class T>
  void operator()(T& field) {
    Codec<T>::Write(writer, field);
  }
  void Bstr(BSTR& field) { writer.PutString(field, SysStringLen(field)); }
  template <class T, class N>
  void Array(T*& field, N& count) {
    WriteArray(writer, field, static_cast<DWORD>(count));
  }
};

struct FieldReader {
  CRpcReader& reader;
  template <class T>
  void operator()(T& field) {
    if (!reader.Failed()) Codec<T>::Read(reader, field);
  }
  void Bstr(BSTR& field) {
    if (!reader.Failed()) ReadBstr(reader, field);
  }
  // The array must be as long as its count field says.
  template <class T, class N>
  void Array(T*& field, N& count) {
    if (reader.Failed()) return;
    DWORD read = 0;
    if (!ReadArray(reader, field, read)) return;
    if (field != nullptr && read != static_cast<DWORD>(count)) {
      DropRead(reader, field, read);
      reader.Fail();
    }
  }
};

struct FieldMemoryProbe {
  bool onlyMemory = true;
  template <class T>
  void operator()(T&) {
    onlyMemory = onlyMemory && HoldsOnlyMemory<T>();
  }
  void Bstr(BSTR&) { onlyMemory = false; }
  template <class T, class N>
  void Array(T*&, N&) {
    onlyMemory = onlyMemory && HoldsOnlyMemory<T>();
  }
};

struct FieldFreer {
  template <class T>
  void operator()(T& field) {
    Codec<T>::Free(field);
  }
  void Bstr(BSTR& field) {
    SysFreeString(field);
    field = nullptr;
  }
  template <class T, class N>
  void Array(T*& field, N& count) {
    FreeArray(field, static_cast<DWORD>(count));
  }
};

template <class T>
concept DescribedStruct = requires(FieldWriter& visitor, T& value) { VisitFields(visitor, value); };

template <DescribedStruct T>
struct Codec<T> {
  static void Write(CRpcWriter& writer, const T& value) {
    FieldWriter visitor{writer};
    VisitFields(visitor, const_cast<T&>(value));
  }
  static bool Read(CRpcReader& reader, T& value) {
    FieldReader visitor{reader};
    VisitFields(visitor, value);
    if (!reader.Failed()) return true;
    if (reader.Arena() == nullptr) Free(value);
    return false;
  }
  static void Free(T& value) {
    FieldFreer visitor;
    VisitFields(visitor, value);
  }
  static bool HoldsOnlyMemory() {
    static const bool onlyMemory = [] {
      FieldMemoryProbe probe;
      T value{};
      VisitFields(probe, value);
      return probe.onlyMemory;
    }();
    return onlyMemory;
  }
};

// A unique pointer to one value in task memory: a presence byte, then the value.
template <class T>
  requires(std::is_pointer_v<T> && !kIsInterfacePointer<T> && !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t> &&
           !std::is_void_v<std::remove_pointer_t<T>>)
struct Codec<T> {
  using Value = std::remove_cv_t<std::remove_pointer_t<T>>;
  static void Write(CRpcWriter& writer, T value) {
    writer.Put<BYTE>(value != nullptr ? 1 : 0);
    if (value != nullptr) Codec<Value>::Write(writer, const_cast<Value&>(*value));
  }
  static bool Read(CRpcReader& reader, T& value) {
    value = nullptr;
    BYTE present = 0;
    if (!reader.Get(present) || present > 1) return reader.Fail();
    if (present == 0) return true;
    auto* read = static_cast<Value*>(AllocateRead(reader, sizeof(Value), alignof(Value)));
    if (read == nullptr) return reader.Fail();
    new (read) Value{};
    if (!Codec<Value>::Read(reader, *read)) {
      if (reader.Arena() == nullptr) CoTaskMemFree(read);
      return false;
    }
    value = read;
    return true;
  }
  static void Free(T& value) {
    if (value == nullptr) return;
    Codec<Value>::Free(*const_cast<Value*>(value));
    CoTaskMemFree(const_cast<Value*>(value));
    value = nullptr;
  }
  static bool HoldsOnlyMemory() { return platform::rpc::HoldsOnlyMemory<Value>(); }
};

}  // namespace platform::rpc

// Field descriptions of the platform's own structures.
template <class F>
void VisitFields(F& f, GUID& value) {
  f(value.Data1);
  f(value.Data2);
  f(value.Data3);
  for (BYTE& b : value.Data4) f(b);
}
template <class F>
void VisitFields(F& f, FILETIME& value) {
  f(value.dwLowDateTime);
  f(value.dwHighDateTime);
}
