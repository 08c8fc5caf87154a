// Critical sections: re-entrant locks of the owning thread.

#include "platform/kernel/sync.h"

void InitializeCriticalSection(LPCRITICAL_SECTION) {}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION, DWORD) { return TRUE; }

void DeleteCriticalSection(LPCRITICAL_SECTION) {}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.lock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.unlock(); }
