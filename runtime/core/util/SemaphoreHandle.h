#pragma once
// Holder of an unnamed semaphore.

#include "runtime/core/util/HandleHolder.h"

class CSemaphoreHandle : public CHandleHolder {
 public:
  CSemaphoreHandle() = default;

  // Default security; non-zero when created.
  BOOL Create(LONG initialCount, LONG maximumCount);
  BOOL CreateEmpty(LONG maximumCount);
  BOOL Release(LONG count);
};
