#include "runtime/core/scheduling/TimerSlots.h"

#include <algorithm>
#include <atomic>

#include "runtime/core/scheduling/FileTimeClock.h"

namespace {

struct STimerSlot {
  std::atomic<HANDLE> event{nullptr};
  // 0 when not armed, otherwise the number of the arming, so that a waiter disarms only the
  // arming it waited for and never one that came in meanwhile.
  std::atomic<DWORD> armed{0};
  std::atomic<DWORD> armings{0};
  std::atomic<ULONGLONG> due{0};
};

STimerSlot g_slots[kTimerSlotCount];

STimerSlot* SlotEntry(DWORD slot) { return slot >= 1 && slot <= kTimerSlotCount ? &g_slots[slot - 1] : nullptr; }

// Milliseconds from now until a due time, rounded up so that a wait never ends before it.
ULONGLONG MillisecondsUntil(ULONGLONG due) {
  const ULONGLONG now = GetCurrentFileTimeValue();
  return due > now ? (due - now + kFileTimeUnitsPerMs - 1) / kFileTimeUnitsPerMs : 0;
}

}  // namespace

DWORD CreateTimerSlot(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCSTR name) {
  HANDLE event = CreateEventA(attributes, manualReset, FALSE, name);
  if (event == nullptr) return 0;
  for (DWORD index = 0; index < kTimerSlotCount; ++index) {
    HANDLE free = nullptr;
    if (g_slots[index].event.compare_exchange_strong(free, event)) {
      g_slots[index].armed.store(0);
      SetEvent(event);
      return index + 1;
    }
  }
  CloseHandle(event);
  return 0;
}

BOOL SetTimerSlot(DWORD slot, const FILETIME& due) {
  STimerSlot* entry = SlotEntry(slot);
  if (entry == nullptr) return FALSE;
  HANDLE event = entry->event.load();
  if (event == nullptr) return FALSE;
  DWORD arming = entry->armings.fetch_add(1) + 1;
  if (arming == 0) arming = entry->armings.fetch_add(1) + 1;
  entry->due.store(FileTimeValue(due));
  entry->armed.store(arming);
  return SetEvent(event);
}

BOOL SignalTimerSlot(DWORD slot) {
  STimerSlot* entry = SlotEntry(slot);
  if (entry == nullptr) return FALSE;
  HANDLE event = entry->event.load();
  if (event == nullptr) return FALSE;
  entry->armed.store(0);
  return SetEvent(event);
}

DWORD WaitTimerSlot(DWORD slot, DWORD timeout) {
  STimerSlot* entry = SlotEntry(slot);
  if (entry == nullptr) return WAIT_FAILED;
  HANDLE event = entry->event.load();
  if (event == nullptr) return WAIT_FAILED;
  // The timeout counts down over wake-ups, so that re-arming cannot stretch one wait indefinitely.
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG elapsed = std::min<ULONGLONG>(GetTickCount64() - start, timeout);
    const DWORD remaining = timeout == INFINITE ? INFINITE : timeout - static_cast<DWORD>(elapsed);
    DWORD wait = remaining;
    bool untilDue = false;
    const DWORD arming = entry->armed.load();
    if (arming != 0) {
      const ULONGLONG untilDueMs = MillisecondsUntil(entry->due.load());
      untilDue = untilDueMs < remaining;
      // A due time beyond the longest finite wait is approached in steps.
      wait = untilDue ? static_cast<DWORD>(untilDueMs) : std::min(remaining, INFINITE - 1);
    }
    const DWORD result = WaitForSingleObject(event, wait);
    if (result == WAIT_OBJECT_0) continue;
    if (result != WAIT_TIMEOUT) return WAIT_FAILED;
    if (!untilDue) {
      if (timeout == INFINITE) continue;
      return WAIT_TIMEOUT;
    }
    DWORD expected = arming;
    if (entry->armed.compare_exchange_strong(expected, 0)) return WAIT_OBJECT_0;
  }
}

BOOL CloseTimerSlot(DWORD slot) {
  STimerSlot* entry = SlotEntry(slot);
  if (entry == nullptr) return FALSE;
  entry->armed.store(0);
  HANDLE event = entry->event.exchange(nullptr);
  return event != nullptr ? CloseHandle(event) : FALSE;
}
