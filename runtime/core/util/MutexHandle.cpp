/*
 * Creates and releases a kernel mutex through the base holder's handle.
 */
#include "runtime/core/util/MutexHandle.h"

BOOL CMutexHandle::Create(BOOL initialOwner) { return Adopt(CreateMutexA(nullptr, initialOwner, nullptr)); }

BOOL CMutexHandle::Release() { return ReleaseMutex(Get()); }
