#pragma once
// Decodes the body of one frame. Every read is checked against the bytes that remain, and every
// count against the least room its elements need, before anything is allocated; a failed read
// leaves the reader failed, and the frame is then malformed.

#include <cstring>
#include <string>
#include <type_traits>

#include "platform/kernel/types.h"

namespace platform::rpc {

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

 private:
  const BYTE* data_;
  const BYTE* end_;
  CRpcConnection* connection_;
  int depth_ = 0;
  bool failed_ = false;
};

}  // namespace platform::rpc
