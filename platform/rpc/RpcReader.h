#pragma once
// Decodes the body of one frame. Every read is checked against the bytes that remain, and every
// count against the least room its elements need, before anything is allocated; a failed read
// leaves the reader failed, and the frame is then malformed.

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/kernel/types.h"
#include "platform/rpc/WireLimits.h"

namespace platform::rpc {

class CCallArena;
class CRpcConnection;

class CRpcReader {
 public:
  CRpcReader(const BYTE* data, std::size_t length, CRpcConnection* connection = nullptr)
      : data_(data), end_(data + length), connection_(connection) {}

  template <class T>
    requires std::is_arithmetic_v<T>
  bool Get(T& value) {
    return GetBytes(&value, sizeof(T));
  }
  bool GetBytes(void* data, std::size_t length);
  // A count of elements that each take at least minBytes on the wire; nullable admits kNullCount.
  bool GetCount(DWORD& count, std::size_t minBytes, bool nullable = false);
  // A string; isNull tells a null string from an empty one.
  bool GetString(std::wstring& text, bool& isNull);
  // The same into the terminated buffer that allocate(characters) gives, with room for that many
  // wide characters (the terminator's included); a null string allocates nothing. False when the
  // string cannot be read or allocate answers null.
  template <class Allocate>
  bool GetString(Allocate allocate, bool& isNull) {
    DWORD units = 0;
    if (!GetCount(units, sizeof(WORD), true)) return false;
    isNull = units == kNullCount;
    if (isNull) return true;
    wchar_t* const text = allocate(std::size_t{units} + 1);
    if (text == nullptr) return Fail();
    text[Decode(units, text)] = L'\0';
    return true;
  }

  // Nesting of VARIANTs inside arrays inside VARIANTs; false beyond the limit.
  bool Enter();
  void Leave() { --depth_; }

  bool Fail() {
    failed_ = true;
    return false;
  }
  bool Failed() const { return failed_; }
  bool AtEnd() const { return data_ == end_; }
  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - data_); }
  CRpcConnection* Connection() const { return connection_; }
  // While an arena is set, what the codecs read goes into it instead of task memory (Marshal.h).
  void SetArena(CCallArena* arena) { arena_ = arena; }
  CCallArena* Arena() const { return arena_; }

 private:
  // Decodes units UTF-16 units, which the message holds, into at most as many wide characters at
  // text; their number.
  std::size_t Decode(DWORD units, wchar_t* text);

  const BYTE* data_;
  const BYTE* end_;
  CRpcConnection* connection_;
  CCallArena* arena_ = nullptr;
  int depth_ = 0;
  bool failed_ = false;
};

}  // namespace platform::rpc
