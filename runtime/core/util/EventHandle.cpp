/*
 * Creates, sets, resets and tests a kernel event whose handle is kept by the base holder.
 */
#include "runtime/core/util/EventHandle.h"

BOOL CEventHandle::Create(BOOL manualReset) { return Adopt(CreateEventA(nullptr, manualReset, FALSE, nullptr)); }

BOOL CEventHandle::Set() { return SetEvent(Get()); }

BOOL CEventHandle::Reset() { return ResetEvent(Get()); }

bool CEventHandle::IsSignaled() const { return Wait(0) == WAIT_OBJECT_0; }
