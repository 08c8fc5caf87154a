#pragma once
// Timer slots: a process-wide table of 20 stand-ins for waitable timers with an absolute due time.
//
// Each entry holds an event, an armed flag and a due FILETIME. Arming stores the due time, sets
// the flag and signals the event; a waiting thread recomputes its wait after every wake-up, so a
// new due time takes effect at once. Due times are read from GetCurrentFileTime; the waits
// themselves are relative, in nanoseconds, on the kernel's steady clock. The table has no lock.

#include "platform/kernel/sync.h"

inline constexpr DWORD kTimerSlotCount = 20;

// Creates an initially non-signalled event and claims the first free entry for it; the slot
// number 1-20, or 0 when the event cannot be created or every entry is taken. The waits expect
// an automatic-reset event.
DWORD CreateTimerSlot(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCSTR name);

// Arms the slot with an absolute due time and signals it; SetEvent's result, 0 for a bad slot.
BOOL SetTimerSlot(DWORD slot, const FILETIME& due);

// Disarms the slot and signals it, so that a waiter recomputes; 0 for a bad slot.
BOOL SignalTimerSlot(DWORD slot);

// Waits at most timeout ms (INFINITE for no limit) for the armed due time. WAIT_OBJECT_0 (0) when
// the due time has come (the slot is disarmed), WAIT_TIMEOUT (258) when the timeout passed first
// (the slot stays armed), WAIT_FAILED for a failed wait or a bad slot.
DWORD WaitTimerSlot(DWORD slot, DWORD timeout);

// Closes the slot's event and frees the entry; CloseHandle's result, 0 for a bad slot.
BOOL CloseTimerSlot(DWORD slot);
