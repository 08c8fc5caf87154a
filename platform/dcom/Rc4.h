#pragma once
// The RC4 stream NTLM seals with: one keystream per direction, continued from message to message.

#include <array>
#include <cstddef>

#include "platform/dcom/Digest.h"

namespace platform::dcom {

class CRc4 {
 public:
  CRc4() = default;
  explicit CRc4(Bytes key);
  // Encrypts or decrypts in place (the same operation).
  void Apply(BYTE* data, std::size_t length);

 private:
  std::array<BYTE, 256> s_{};
  BYTE i_ = 0;
  BYTE j_ = 0;
};

}  // namespace platform::dcom
