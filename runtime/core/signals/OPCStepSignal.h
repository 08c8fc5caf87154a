#pragma once
// Climbs from offset to offset + amplitude in steps (3 unless set) of equal length per period:
// offset + amplitude * floor(f * steps) / (steps - 1). Computed in floating point, so one step
// gives a value that is not a number and no step count can overflow or divide by an integer 0.

#include "runtime/core/signals/OPCPeriodicSignal.h"

class COPCStepSignal : public COPCPeriodicSignal, public IKeldaStepSignal {
 public:
  BEGIN_COM_MAP(COPCStepSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaLocatedSignal)
  COM_INTERFACE_ENTRY(IKeldaPeriodicSignal)
  COM_INTERFACE_ENTRY(IKeldaStepSignal)
  END_COM_MAP()

  // IKeldaStepSignal
  STDMETHOD(SetSteps)(LONG steps) override;

 protected:
  double Shape(const FILETIME& now) override;

 private:
  LONG m_steps = 3;
};
