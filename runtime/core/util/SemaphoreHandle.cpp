/*
 * Creates a semaphore, passes its handle to the base's Adopt, and releases counts without asking
 * for the previous count.
 */
#include "runtime/core/util/SemaphoreHandle.h"

BOOL CSemaphoreHandle::Create(LONG initialCount, LONG maximumCount) {
  return Adopt(CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr));
}

BOOL CSemaphoreHandle::CreateEmpty(LONG maximumCount) { return Create(0, maximumCount); }

BOOL CSemaphoreHandle::Release(LONG count) { return ReleaseSemaphore(Get(), count, nullptr); }
