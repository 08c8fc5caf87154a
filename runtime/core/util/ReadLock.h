#pragma once
// Exclusive guard of a critical section, counted as a reader (a critical section has no shared
// mode: it excludes every other guard on the same section, whichever kind).

#include "runtime/core/util/CountedLock.h"

class CReadLock : public CCountedLock<g_readLockCount> {
 public:
  using CCountedLock::CCountedLock;
};
