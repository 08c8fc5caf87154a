#pragma once
// Holder of an unnamed event.

#include "runtime/core/util/HandleHolder.h"

class CEventHandle : public CHandleHolder {
 public:
  CEventHandle() = default;

  // Default security, initially non-signalled; non-zero when created.
  BOOL Create(BOOL manualReset);
  BOOL Set();
  BOOL Reset();
  // A zero-time wait: an automatic-reset event that was set is reset by it.
  bool IsSignaled() const;
};
