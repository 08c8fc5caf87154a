/*
 * Keeps a process-wide atomic tally of out-of-memory results, mirrors 16-bit words and throws the
 * thread's last error as an exception.
 */
#include "runtime/core/util/CoreUtils.h"

#include <atomic>

#include "platform/kernel/system.h"

namespace {
// Only whether the count is 0 matters, so relaxed additions are enough.
std::atomic<ULONG> g_outOfMemoryCount{0};
}  // namespace

HRESULT TrackOutOfMemory(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) g_outOfMemoryCount.fetch_add(1, std::memory_order_relaxed);
  return hr;
}

ULONG GetOutOfMemoryCount() { return g_outOfMemoryCount.load(std::memory_order_relaxed); }

void ResetOutOfMemoryCount() { g_outOfMemoryCount.store(0, std::memory_order_relaxed); }

WORD ReverseBits16(WORD value) {
  WORD reversed = 0;
  for (int bit = 0; bit < 16; ++bit) {
    // Bit 0 goes in first and the 15 later shifts carry it to bit 15: 0x0003 gives 0xC000.
    reversed = static_cast<WORD>((reversed << 1) | ((value >> bit) & 1));
  }
  return reversed;
}

void RaiseLastWin32Error() {
  // Read before anything else, as another system call could overwrite it.
  const DWORD error = GetLastError();
  throw CWin32Error(error == 0 ? E_FAIL : HRESULT_FROM_WIN32(static_cast<LONG>(error)));
}
