#pragma once
// Cookies (connection numbers, registration cookies): counted up from the last one given,
// wrapping past 0, skipping those still in use, so they are never 0 and unique among the live ones.

#include "platform/kernel/types.h"

namespace platform::com {

template <class InUse>
DWORD NextCookie(DWORD& last, InUse inUse) {
  DWORD next = last;
  do {
    if (++next == 0) next = 1;
  } while (inUse(next));
  last = next;
  return next;
}

}  // namespace platform::com
