#pragma once
// A located signal that repeats with the UTC clock.
//
// t is now in seconds since 1 January 1601; the position in the period is
// f = fmod(t + phase / pi, period) / period, so the phase shifts the shape by phase / pi seconds.
// A period of 0 or a parameter that is not a number makes f, and the value, not a number.

#include <cmath>

#include "runtime/core/signals/OPCLocatedSignal.h"

class COPCPeriodicSignal : public COPCLocatedSignal, public IKeldaPeriodicSignal {
 public:
  // IKeldaPeriodicSignal
  STDMETHOD(SetPeriod)(double seconds) override;
  STDMETHOD(SetPhase)(double phase) override;

  // now in seconds, as a 64-bit floating-point number.
  static double Seconds(const FILETIME& now);

 protected:
  // f at now; called under the signal's lock.
  double Position(const FILETIME& now) const;

  double m_period = 1.0;
  double m_phase = 0.0;
};

// pi, as the signals compute it.
inline const double kSignalPi = 4.0 * std::atan(1.0);
