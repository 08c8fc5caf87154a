#include "runtime/core/ClockWatchTimer.h"

#include "platform/kernel/sync.h"
#include "runtime/core/FileTimeClock.h"
#include "runtime/core/TimerSlots.h"

namespace {

// How far the file-time clock may run ahead of the steady time before it counts as a jump.
constexpr ULONGLONG kJumpToleranceMs = 100;

}  // namespace

BOOL CClockWatchTimer::Create() {
  if (m_slot != 0) return FALSE;
  m_slot = CreateTimerSlot(nullptr, FALSE, nullptr);
  m_lastSeen = SReading{0, 0};
  return m_slot != 0;
}

BOOL CClockWatchTimer::Arm(const FILETIME& due) { return SetTimerSlot(m_slot, due); }

BOOL CClockWatchTimer::Signal() { return SignalTimerSlot(m_slot); }

BOOL CClockWatchTimer::Close() {
  const BOOL closed = CloseTimerSlot(m_slot);
  m_slot = 0;
  return closed;
}

CClockWatchTimer::SReading CClockWatchTimer::Read() { return SReading{GetCurrentFileTimeValue(), GetTickCount64()}; }

bool CClockWatchTimer::Jumped(const SReading& before, const SReading& after) {
  if (before.fileTime == 0 || after.fileTime == 0) return false;  // a failed reading tells nothing
  if (after.fileTime < before.fileTime) return true;
  const ULONGLONG steadyMs = after.tick - before.tick;
  return after.fileTime - before.fileTime > (steadyMs + kJumpToleranceMs) * kFileTimeUnitsPerMs;
}

DWORD CClockWatchTimer::Wait(DWORD timeout) {
  SReading before = Read();
  if (Jumped(m_lastSeen, before)) {
    m_lastSeen = before;
    return kClockJumped;
  }
  DWORD remaining = timeout;
  for (;;) {
    const DWORD slice = remaining > m_slice ? m_slice : remaining;
    const DWORD result = WaitTimerSlot(m_slot, slice);
    m_lastSeen = Read();
    // A jump is reported before the slot's own answer: the owner re-bases what fell due with it.
    if (Jumped(before, m_lastSeen)) return kClockJumped;
    if (result != WAIT_TIMEOUT || slice == remaining) return result;
    before = m_lastSeen;
    if (remaining != INFINITE) remaining -= slice;
  }
}
