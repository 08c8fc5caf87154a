#pragma once
// A periodic signal that changes its course at a fraction of the period (the split, 0.5 unless set).

#include "runtime/core/signals/OPCPeriodicSignal.h"

class COPCSplitSignal : public COPCPeriodicSignal, public IKeldaSplitSignal {
 public:
  // IKeldaSplitSignal
  STDMETHOD(SetSplit)(double split) override;

 protected:
  double m_split = 0.5;
};
