#pragma once
// How each type travels in NDR 2.0, from the same field descriptions (VisitFields) that drive the
// local transport. NdrCodec<T> writes a T where it is embedded (pointers as unique pointers whose
// referents are deferred), reads one (the reading side owns what it reads, as with Codec<T>) and
// knows its alignment. The wire forms of strings ([string] conformant varying arrays), BSTR
// (FLAGGED_WORD_BLOB), VARIANT (wireVARIANT), SAFEARRAY and interface pointers (MInterfacePointer
// holding an OBJREF) are in NdrWireTypes.cpp. Enumerations travel as 16 bits, as NDR sends them.

#include <algorithm>
#include <type_traits>

#include "platform/automation/oleauto.h"
#include "platform/dcom/NdrReader.h"
#include "platform/dcom/NdrWriter.h"
#include "platform/rpc/Marshal.h"

namespace platform::dcom {

// [string] wchar_t*: max count, offset, actual count, the UTF-16 units with their terminator.
void WriteString(CNdrWriter& writer, const wchar_t* text);
bool ReadString(CNdrReader& reader, wchar_t*& text);
void WriteBstr(CNdrWriter& writer, BSTR text);  // the unique pointer and its deferred blob
bool ReadBstr(CNdrReader& reader, BSTR& text);
void WriteVariant(CNdrWriter& writer, const VARIANT& value);  // the unique pointer and its deferred body
bool ReadVariant(CNdrReader& reader, VARIANT& value);
// IDispatch::Invoke's by-reference values (rgVarRef) may also travel as VT_BYREF VARIANTs, each
// arm a unique pointer to its value. Read, the referent is task memory of the reader's owner:
// ClearVariantRef frees it with what it holds, EmptyVariantRef frees only what it holds (the
// reference stays, to a zero value), TakeVariantRef moves the value into a VARIANT of its own.
// A by-value VARIANT passes through all of them as through WriteVariant, ReadVariant and
// VariantClear. Only the referent of a VT_BYREF | VT_VARIANT is itself a VARIANT by value.
void WriteVariantRef(CNdrWriter& writer, const VARIANT& value);
bool ReadVariantRef(CNdrReader& reader, VARIANT& value);
void ClearVariantRef(VARIANT& value);
void EmptyVariantRef(VARIANT& value);
void TakeVariantRef(VARIANT& reference, VARIANT* value);
void WriteInterface(CNdrWriter& writer, IUnknown* object, REFIID iid);  // MInterfacePointer*
bool ReadInterface(CNdrReader& reader, REFIID iid, void** object);

template <class T, class = void>
struct NdrCodec;

template <class T>
  requires std::is_arithmetic_v<T>
struct NdrCodec<T> {
  static constexpr std::size_t Alignment() { return sizeof(T); }
  static void Write(CNdrWriter& writer, T value) { writer.Put(value); }
  static bool Read(CNdrReader& reader, T& value) { return reader.Get(value); }
};

template <class T>
  requires std::is_enum_v<T>
struct NdrCodec<T> {
  static constexpr std::size_t Alignment() { return 2; }
  static void Write(CNdrWriter& writer, T value) { writer.Put<WORD>(static_cast<WORD>(value)); }
  static bool Read(CNdrReader& reader, T& value) {
    WORD raw = 0;
    if (!reader.Get(raw)) return false;
    value = static_cast<T>(raw);
    return true;
  }
};

template <class T>
  requires std::is_same_v<T, wchar_t*> || std::is_same_v<T, const wchar_t*>
struct NdrCodec<T> {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const wchar_t* text) {
    writer.PutPointer(text != nullptr, [&writer, text] { WriteString(writer, text); });
  }
  static bool Read(CNdrReader& reader, T& text) {
    text = nullptr;
    bool present = false;
    if (!reader.GetPointer(present)) return false;
    if (present) {
      reader.Defer([&reader, &text] {
        wchar_t* read = nullptr;
        const bool ok = ReadString(reader, read);
        text = read;
        return ok;
      });
    }
    return true;
  }
};

template <class T>
  requires rpc::kIsInterfacePointer<T>
struct NdrCodec<T> {
  using Interface = std::remove_cv_t<std::remove_pointer_t<T>>;
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, T object) {
    WriteInterface(writer, const_cast<Interface*>(object), uuidof<Interface>());
  }
  static bool Read(CNdrReader& reader, T& object) {
    object = nullptr;
    return ReadInterface(reader, uuidof<Interface>(), reinterpret_cast<void**>(const_cast<Interface**>(&object)));
  }
};

template <>
struct NdrCodec<VARIANT> {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const VARIANT& value) { WriteVariant(writer, value); }
  static bool Read(CNdrReader& reader, VARIANT& value) { return ReadVariant(reader, value); }
};

// The codec of rgVarRef's elements.
struct NdrVariantRefCodec {
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, const VARIANT& value) { WriteVariantRef(writer, value); }
  static bool Read(CNdrReader& reader, VARIANT& value) { return ReadVariantRef(reader, value); }
};

// A conformant array: its count, then its elements (their referents deferred after them all).
template <class T, class Codec = NdrCodec<T>>
void WriteConformantArray(CNdrWriter& writer, const T* elements, DWORD count) {
  writer.Put<DWORD>(count);
  if (count != 0) writer.Align(Codec::Alignment());
  for (DWORD i = 0; i < count; ++i) Codec::Write(writer, elements[i]);
}

// Reads into task memory that elements owns at once (value-initialised, count long): a failure
// later leaves it for the owner to free with rpc::FreeArray.
template <class T, class Codec = NdrCodec<T>>
bool ReadConformantArray(CNdrReader& reader, T*& elements, DWORD& count, std::size_t minBytes) {
  DWORD wireCount = 0;
  if (!reader.GetCount(wireCount, std::max<std::size_t>(minBytes, 1))) return false;
  if (wireCount != 0 && !reader.Align(Codec::Alignment())) return false;
  auto* read = static_cast<T*>(CoTaskMemAlloc(sizeof(T) * std::max<DWORD>(wireCount, 1)));
  if (read == nullptr) return reader.Fail();
  for (DWORD i = 0; i < std::max<DWORD>(wireCount, 1); ++i) new (&read[i]) T{};
  elements = read;
  count = wireCount;
  for (DWORD i = 0; i < wireCount; ++i) {
    if (!Codec::Read(reader, read[i])) return false;
  }
  return true;
}

// The least bytes one T takes in NDR: bounds a count before anything is allocated.
template <class T>
std::size_t NdrMinBytes() {
  static const std::size_t bytes = [] {
    T value{};
    CNdrWriter writer;
    NdrCodec<T>::Write(writer, value);
    return std::max<std::size_t>(writer.Bytes().size(), 1);
  }();
  return bytes;
}

// The passes over a described structure's fields.
struct NdrFieldAlignment {
  std::size_t alignment = 1;
  template <class T>
  void operator()(T&) {
    alignment = std::max(alignment, NdrCodec<T>::Alignment());
  }
  void Bstr(BSTR&) { alignment = std::max<std::size_t>(alignment, 4); }
  template <class T, class N>
  void Array(T*&, N&) {
    alignment = std::max<std::size_t>(alignment, 4);
  }
};

struct NdrFieldWriter {
  CNdrWriter& writer;
  template <class T>
  void operator()(T& field) {
    NdrCodec<T>::Write(writer, field);
  }
  void Bstr(BSTR& field) { WriteBstr(writer, field); }
  template <class T, class N>
  void Array(T*& field, N& count) {
    const DWORD n = static_cast<DWORD>(count);
    const T* elements = field;
    writer.PutPointer(field != nullptr, [&to = writer, elements, n] { WriteConformantArray(to, elements, n); });
  }
};

struct NdrFieldReader {
  CNdrReader& reader;
  template <class T>
  void operator()(T& field) {
    if (!reader.Failed()) NdrCodec<T>::Read(reader, field);
  }
  void Bstr(BSTR& field) {
    if (!reader.Failed()) ReadBstr(reader, field);
  }
  // The array must be as long as its count field says; it is the count field that frees it.
  template <class T, class N>
  void Array(T*& field, N& count) {
    bool present = false;
    if (reader.Failed() || !reader.GetPointer(present) || !present) return;
    reader.Defer([&from = reader, &field, &count] {
      DWORD read = 0;
      T* elements = nullptr;
      const bool ok = ReadConformantArray(from, elements, read, NdrMinBytes<T>());
      if (read != static_cast<DWORD>(count)) {
        rpc::FreeArray(elements, std::max<DWORD>(read, 1));
        return from.Fail();
      }
      field = elements;
      return ok;
    });
  }
};

template <rpc::DescribedStruct T>
struct NdrCodec<T> {
  static std::size_t Alignment() {
    static const std::size_t alignment = [] {
      NdrFieldAlignment visitor;
      T value{};
      VisitFields(visitor, value);
      return visitor.alignment;
    }();
    return alignment;
  }
  static void Write(CNdrWriter& writer, const T& value) {
    writer.Align(Alignment());
    NdrFieldWriter visitor{writer};
    VisitFields(visitor, const_cast<T&>(value));
  }
  static bool Read(CNdrReader& reader, T& value) {
    if (!reader.Align(Alignment())) return false;
    NdrFieldReader visitor{reader};
    VisitFields(visitor, value);
    return !reader.Failed();
  }
};

// A unique pointer to one value in task memory.
template <class T>
  requires(std::is_pointer_v<T> && !rpc::kIsInterfacePointer<T> &&
           !std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t> &&
           !std::is_void_v<std::remove_pointer_t<T>>)
struct NdrCodec<T> {
  using Value = std::remove_cv_t<std::remove_pointer_t<T>>;
  static constexpr std::size_t Alignment() { return 4; }
  static void Write(CNdrWriter& writer, T value) {
    writer.PutPointer(value != nullptr, [&writer, value] { NdrCodec<Value>::Write(writer, *value); });
  }
  static bool Read(CNdrReader& reader, T& value) {
    value = nullptr;
    bool present = false;
    if (!reader.GetPointer(present)) return false;
    if (!present) return true;
    auto* read = static_cast<Value*>(CoTaskMemAlloc(sizeof(Value)));
    if (read == nullptr) return reader.Fail();
    new (read) Value{};
    value = read;
    reader.Defer([&reader, read] { return NdrCodec<Value>::Read(reader, *read); });
    return true;
  }
};

}  // namespace platform::dcom
