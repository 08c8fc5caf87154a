#include "platform/dcom/Rc4.h"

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

void CRc4::Apply(BYTE* data, std::size_t length) {
  for (std::size_t k = 0; k < length; ++k) {
    i_ = static_cast<BYTE>(i_ + 1);
    j_ = static_cast<BYTE>(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    data[k] ^= s_[static_cast<BYTE>(s_[i_] + s_[j_])];
  }
}

}  // namespace platform::dcom
