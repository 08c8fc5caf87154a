#pragma once
// Reads NDR 2.0 in either integer byte order (the sender's data representation): every value
// aligned from the start of the stub and checked against the bytes left, every count against the
// least room its elements take before anything is allocated, nesting of pointers and VARIANTs
// bounded. The first failure leaves the reader failed; the message is then malformed.

#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/com/guid.h"
#include "platform/kernel/types.h"

namespace platform::dcom {

class CObjRefContext;

class CNdrReader {
 public:
  // Nesting of referents inside referents, and of VARIANTs inside arrays.
  static constexpr int kMaxDepth = 64;

  CNdrReader(const BYTE* data, std::size_t length, bool bigEndian = false)
      : begin_(data), at_(data), end_(data + length), bigEndian_(bigEndian) {}

  // alignment is 1, 2, 4 or 8: a mask, with no division on the way of every value.
  bool Align(std::size_t alignment) {
    if (failed_) return false;
    const std::size_t padding = (0 - Position()) & (alignment - 1);
    if (Remaining() < padding) return Fail();
    at_ += padding;
    return true;
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  bool Get(T& value) {
    if (!Align(sizeof(T)) || Remaining() < sizeof(T)) return Fail();
    BYTE raw[sizeof(T)];
    std::memcpy(raw, at_, sizeof(T));
    if (bigEndian_) {
      for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    }
    std::memcpy(&value, raw, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool GetRaw(void* data, std::size_t length);
  bool GetGuid(GUID& guid) { return Get(guid.Data1) && Get(guid.Data2) && Get(guid.Data3) && GetRaw(guid.Data4, 8); }
  bool Skip(std::size_t length);
  // A conformance or variance count whose elements take at least minBytes each.
  bool GetCount(DWORD& count, std::size_t minBytes);
  // A unique pointer's referent id: present tells a referent follows (deferred).
  bool GetPointer(bool& present);

  void Defer(std::function<bool()> read) { deferred_.push_back({nullptr, nullptr, std::move(read)}); }
  // A deferral without a std::function of its own, for what is read many times a message.
  using ReadDeferred = bool (*)(CNdrReader& reader, void* context);
  void Defer(ReadDeferred read, void* context) { deferred_.push_back({read, context, {}}); }
  bool FlushDeferred();
  bool Enter();
  void Leave() { --depth_; }

  bool Fail() {
    failed_ = true;
    return false;
  }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return at_ == end_; }
  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - at_); }
  std::size_t Position() const { return static_cast<std::size_t>(at_ - begin_); }
  bool BigEndian() const { return bigEndian_; }
  // How interface pointers are read; null: only null ones can be.
  CObjRefContext* objrefs = nullptr;

 private:
  const BYTE* begin_;
  const BYTE* at_;
  const BYTE* end_;
  bool bigEndian_;
  bool failed_ = false;
  int depth_ = 0;
  struct SDeferred {
    ReadDeferred read;  // or, when null, function
    void* context;
    std::function<bool()> function;
    bool operator()(CNdrReader& reader) const { return read != nullptr ? read(reader, context) : function(); }
  };
  std::deque<SDeferred> deferred_;
};

}  // namespace platform::dcom
