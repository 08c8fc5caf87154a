#pragma once
// offset + amplitude * sin(pi * t / period + phase): the phase is in radians, and one full cycle
// takes two periods.

#include "runtime/core/signals/OPCPeriodicSignal.h"

class COPCSineSignal : public COPCPeriodicSignal {
 public:
  BEGIN_COM_MAP(COPCSineSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaLocatedSignal)
  COM_INTERFACE_ENTRY(IKeldaPeriodicSignal)
  END_COM_MAP()

 protected:
  double Shape(const FILETIME& now) override { return std::sin(kSignalPi * Seconds(now) / m_period + m_phase); }
};
