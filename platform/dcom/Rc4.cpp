#include "platform/dcom/Rc4.h"

#include <cstring>
#include <utility>

namespace platform::dcom {

CRc4::CRc4(Bytes key) {
  for (int k = 0; k < 256; ++k) s_[k] = static_cast<BYTE>(k);
  BYTE j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<BYTE>(j + s_[k] + key[k % key.size()]);
    std::swap(s_[k], s_[j]);
  }
}

// The state is worked on in a local copy: writes through data could alias the members, which
// would keep the compiler from holding i and j in registers.
void CRc4::Apply(BYTE* data, std::size_t length) {
  BYTE s[256];
  std::memcpy(s, s_.data(), sizeof(s));
  BYTE i = i_;
  BYTE j = j_;
  for (std::size_t k = 0; k < length; ++k) {
    i = static_cast<BYTE>(i + 1);
    const BYTE si = s[i];
    j = static_cast<BYTE>(j + si);
    const BYTE sj = s[j];
    s[i] = sj;
    s[j] = si;
    data[k] ^= s[static_cast<BYTE>(si + sj)];
  }
  std::memcpy(s_.data(), s, sizeof(s));
  i_ = i;
  j_ = j;
}

}  // namespace platform::dcom
