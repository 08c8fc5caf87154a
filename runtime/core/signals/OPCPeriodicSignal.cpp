/*
 * Maps the UTC clock to a position within the period, from which derived classes compute their
 * shapes.
 */
#include "runtime/core/signals/OPCPeriodicSignal.h"

#include "runtime/core/util/TimeUtils.h"

STDMETHODIMP COPCPeriodicSignal::SetPeriod(double seconds) { return SetParameter(m_period, seconds); }

STDMETHODIMP COPCPeriodicSignal::SetPhase(double phase) { return SetParameter(m_phase, phase); }

double COPCPeriodicSignal::Seconds(const FILETIME& now) { return static_cast<double>(FileTimeValue(now)) / 1e7; }

double COPCPeriodicSignal::Position(const FILETIME& now) const {
  // Period 4, phase 0 and t = 10 give 2 / 4 = 0.5.
  return std::fmod(Seconds(now) + m_phase / kSignalPi, m_period) / m_period;
}
