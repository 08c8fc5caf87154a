#pragma once
// Holder of an unnamed kernel mutex (re-entrant for its owner).

#include "runtime/core/util/HandleHolder.h"

class CMutexHandle : public CHandleHolder {
 public:
  CMutexHandle() = default;

  // Default security; owned by the calling thread when initialOwner is non-zero.
  BOOL Create(BOOL initialOwner);
  BOOL Release();
};
