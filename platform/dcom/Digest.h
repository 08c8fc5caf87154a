#pragma once
// The digests NTLM stands on: MD4 (the NT hash of a password), MD5 and HMAC-MD5 (RFC 1320, 1321,
// 2104). Only for NTLM: none of them is fit to protect anything new.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "platform/kernel/types.h"

namespace platform::dcom {

using Digest16 = std::array<BYTE, 16>;
using Bytes = std::span<const BYTE>;

Digest16 Md4(Bytes data);

class CMd5 {
 public:
  CMd5();
  void Update(Bytes data);
  Digest16 Final();

 private:
  void Block(const BYTE* block);
  std::array<DWORD, 4> state_;
  std::array<BYTE, 64> buffer_{};
  ULONGLONG length_ = 0;
};

Digest16 Md5(Bytes data);
// HMAC-MD5 over the parts one after the other.
Digest16 HmacMd5(Bytes key, std::initializer_list<Bytes> parts);

}  // namespace platform::dcom
