#include "runtime/core/scheduling/TimerSlots.h"

#include <algorithm>
#include <atomic>
#include <chrono>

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

// Nanoseconds from now until a due time: 0 when it has passed, and at most kLongestWait.
constexpr ULONGLONG kLongestWait = ~0ULL / 2;
ULONGLONG NanosecondsUntil(ULONGLONG due) {
  constexpr ULONGLONG kNanosecondsPerUnit = 1000000 / kFileTimeUnitsPerMs;
  const ULONGLONG now = GetCurrentFileTimeValue();
  if (due <= now) return 0;
  return due - now < kLongestWait / kNanosecondsPerUnit ? (due - now) * kNanosecondsPerUnit : kLongestWait;
}

ULONGLONG SteadyNanoseconds() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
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
  // Due times are met to the nanosecond clock's precision: waits in whole milliseconds would start
  // every task up to a millisecond late, and all the tasks due within one millisecond together.
  const ULONGLONG start = SteadyNanoseconds();
  const ULONGLONG limit = ULONGLONG{timeout} * 1000000;
  for (;;) {
    const ULONGLONG elapsed = std::min(SteadyNanoseconds() - start, limit);
    const ULONGLONG remaining = timeout == INFINITE ? kLongestWait : limit - elapsed;
    ULONGLONG wait = remaining;
    bool untilDue = false;
    const DWORD arming = entry->armed.load();
    if (arming != 0) {
      const ULONGLONG untilDueNs = NanosecondsUntil(entry->due.load());
      // A due time that comes with the end of the timeout, or has come, counts as due; one beyond
      // the longest wait is approached in steps.
      untilDue = untilDueNs <= remaining && untilDueNs < kLongestWait;
      if (untilDue) wait = untilDueNs;
    }
    const DWORD result = WaitForSingleObjectNanoseconds(event, wait);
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
