#pragma once
// Moving an enumerator's position over a snapshot of count elements.

#include <algorithm>

#include "platform/kernel/types.h"

// Advances *position by skip, stopping at count; S_FALSE when it was stopped there.
inline HRESULT SkipWithin(DWORD count, ULONG skip, DWORD* position) {
  const ULONGLONG wanted = static_cast<ULONGLONG>(*position) + skip;
  *position = static_cast<DWORD>(std::min<ULONGLONG>(wanted, count));
  return wanted > count ? S_FALSE : S_OK;
}
