#include "platform/com/DispatchImpl.h"

namespace platform::com {

bool DispatchNamesEqual(const OLECHAR* a, const OLECHAR* b) {
  for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  }
  return *a == *b;
}

}  // namespace platform::com
