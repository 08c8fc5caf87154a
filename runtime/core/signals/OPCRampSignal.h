#pragma once
// Rises from offset to offset + amplitude over each period, then falls back at once.

#include "runtime/core/signals/OPCPeriodicSignal.h"

class COPCRampSignal : public COPCPeriodicSignal {
 public:
  BEGIN_COM_MAP(COPCRampSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaLocatedSignal)
  COM_INTERFACE_ENTRY(IKeldaPeriodicSignal)
  END_COM_MAP()

 protected:
  double Shape(const FILETIME& now) override { return Position(now); }
};
