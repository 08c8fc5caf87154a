#pragma once
// A timer slot whose waits watch the file-time clock for jumps.
//
// Waiting is cut into slices of 100 ms. After each slice the file-time clock is compared with the
// steady time that really passed: a clock that went back, or ran ahead of the steady time by more
// than the tolerance, has jumped, and the wait ends with kClockJumped so that the owner can
// re-base its due times. The same comparison is made between two waits, and a pause of more than
// the dispatch limit (5 s) between two waits is reported as a jump as well.

#include "platform/kernel/types.h"

// Wait's answer when the system clock jumped.
inline constexpr DWORD kClockJumped = 128;

class CClockWatchTimer {
 public:
  CClockWatchTimer() = default;
  CClockWatchTimer(const CClockWatchTimer&) = delete;
  CClockWatchTimer& operator=(const CClockWatchTimer&) = delete;

  // Claims a timer slot with an unnamed automatic-reset event; non-zero on success.
  BOOL Create();
  BOOL Arm(const FILETIME& due);
  BOOL Signal();
  // Frees the slot; the timer can be created again.
  BOOL Close();

  // WAIT_OBJECT_0 when the armed due time has come, WAIT_TIMEOUT when timeout ms (INFINITE: never)
  // passed, WAIT_FAILED when a wait failed, kClockJumped when the system clock jumped.
  DWORD Wait(DWORD timeout);

  // The longest pause between two waits that is not reported as a jump; tests shorten it.
  void SetDispatchLimit(DWORD milliseconds) { m_dispatchLimitMs = milliseconds; }

 private:
  struct SReading {
    ULONGLONG fileTime;  // FILETIME units
    ULONGLONG tick;      // steady milliseconds
  };
  static SReading Read();
  static bool Jumped(const SReading& before, const SReading& after);

  DWORD m_slot = 0;
  DWORD m_slice = 100;
  DWORD m_dispatchLimitMs = 5000;
  SReading m_lastSeen{0, 0};  // at the end of the previous slice; fileTime 0 before the first
};
