#pragma once
// A failure of an automation call (a VARIANT that has the wrong shape), with its result code.

#include "platform/kernel/types.h"

class COleException {
 public:
  explicit COleException(HRESULT sc) : m_sc(sc) {}

  HRESULT m_sc;
};
