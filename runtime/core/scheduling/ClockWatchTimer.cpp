#include "runtime/core/scheduling/ClockWatchTimer.h"

#include "platform/kernel/sync.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/scheduling/TimerSlots.h"

namespace {

// How far the file-time clock may run ahead of or behind the steady time before it counts as a jump.
constexpr ULONGLONG kJumpToleranceMs = 100;
// How far apart the steady readings around one file-time reading may lie.
constexpr ULONGLONG kReadingSpreadMs = 5;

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

// The two clocks are read close together: a thread pre-empted between the two readings would
// otherwise see the file time run ahead of the steady time and report a jump that never was.
CClockWatchTimer::SReading CClockWatchTimer::Read() {
  SReading reading{};
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ULONGLONG tickBefore = GetTickCount64();
    reading.fileTime = GetCurrentFileTimeValue();
    const ULONGLONG tickAfter = GetTickCount64();
    reading.tick = tickBefore + (tickAfter - tickBefore) / 2;
    if (tickAfter - tickBefore <= kReadingSpreadMs) break;
  }
  return reading;
}

bool CClockWatchTimer::Jumped(const SReading& before, const SReading& after) {
  if (before.fileTime == 0 || after.fileTime == 0) return false;  // a failed reading tells nothing
  if (after.fileTime < before.fileTime) return true;
  const ULONGLONG steadyMs = after.tick - before.tick;
  const ULONGLONG fileMs = (after.fileTime - before.fileTime) / kFileTimeUnitsPerMs;
  // Behind the steady time counts too: a step back shorter than a late wake-up leaves the file time
  // still rising.
  return fileMs > steadyMs + kJumpToleranceMs || fileMs + kJumpToleranceMs < steadyMs;
}

DWORD CClockWatchTimer::Wait(DWORD timeout) {
  SReading before = Read();
  // A pause between two waits longer than the dispatch limit (the timer thread blocked for a free
  // worker) counts as a jump too: the queue is re-based rather than flooded with catch-up runs.
  const bool blocked = m_lastSeen.fileTime != 0 && before.fileTime > m_lastSeen.fileTime &&
                       before.fileTime - m_lastSeen.fileTime > ULONGLONG{m_dispatchLimitMs} * kFileTimeUnitsPerMs;
  if (blocked || Jumped(m_lastSeen, before)) {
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
