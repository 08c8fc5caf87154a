#pragma once
// Encodes the body of one frame (see WireFormat.md): little-endian fixed-width values, strings as
// UTF-16LE with a unit count, byte blocks with a byte count.

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/kernel/winerror.h"

namespace platform::rpc {

class CRpcConnection;

class CRpcWriter {
 public:
  // Starts in the buffer the thread's last writer left, and leaves its own for the next one: a
  // message of some hundred kilobytes then costs no fresh pages and no copies while it grows.
  explicit CRpcWriter(CRpcConnection* connection = nullptr);
  ~CRpcWriter();
  CRpcWriter(const CRpcWriter&) = delete;
  CRpcWriter& operator=(const CRpcWriter&) = delete;

  // Integers and floats of any width, written as their own little-endian bytes.
  template <class T>
    requires std::is_arithmetic_v<T>
  void Put(T value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
  }
  void PutBytes(const void* data, std::size_t length);
  // A string as its UTF-16 unit count and units; a null string as the count 0xFFFFFFFF.
  void PutString(const wchar_t* text);
  void PutString(const wchar_t* text, std::size_t characters);

  // Reserves room for a 32-bit value written later with Patch (a count known only afterwards).
  std::size_t Reserve32();
  void Patch32(std::size_t at, DWORD value);

  // The first value that could not be encoded (a VARIANT type that cannot travel); the message
  // is then not sent and the call answers this error.
  void SetError(HRESULT error) {
    if (error_ == S_OK) error_ = error;
  }
  HRESULT Error() const { return error_; }

  CRpcConnection* Connection() const { return connection_; }
  const std::vector<BYTE>& Bytes() const { return bytes_; }
  std::vector<BYTE>& Bytes() { return bytes_; }

 private:
  CRpcConnection* connection_;
  std::vector<BYTE> bytes_;
  HRESULT error_ = S_OK;
};

}  // namespace platform::rpc
