// Sleeps and tick counts, on the monotonic clock.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/sync.h"

// Zero only gives up the rest of the time slice, and INFINITE never returns.
void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else if (milliseconds == INFINITE) {
    // Sleeping forever: nothing ever signals this wait.
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up goes back to waiting.
    never.wait(lock, [] { return false; });
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

ULONGLONG GetTickCount64() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Keeps the low 32 bits, so it wraps after about 49.7 days; unsigned subtraction still gives
// shorter intervals correctly.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
