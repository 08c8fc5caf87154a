#pragma once
// Exclusive guard of a critical section, counted as a writer.

#include "runtime/core/util/CountedLock.h"

class CWriteLock : public CCountedLock<g_writeLockCount> {
 public:
  using CCountedLock::CCountedLock;
};
