// Critical sections: re-entrant locks of the owning thread.

#include "platform/kernel/sync.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Tries before a contended enter sleeps in the kernel. Most sections are held for a few hundred
// nanoseconds, far less than a sleep and a wake-up cost.
constexpr int kSpinTries = 100;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION) {}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION, DWORD) { return TRUE; }

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  for (int attempt = 0; attempt < kSpinTries; ++attempt) {
    if (cs->mutex.try_lock()) return;
    CpuRelax();
  }
  cs->mutex.lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.unlock(); }
