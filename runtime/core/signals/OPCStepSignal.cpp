/*
 * Rounds the position down to a stair level.
 */
#include "runtime/core/signals/OPCStepSignal.h"

STDMETHODIMP COPCStepSignal::SetSteps(LONG steps) { return SetParameter(m_steps, steps); }

double COPCStepSignal::Shape(const FILETIME& now) {
  const double steps = static_cast<double>(m_steps);
  // With 3 steps, positions 0.2, 0.5 and 0.9 give 0, 0.5 and 1.
  return std::floor(Position(now) * steps) / (steps - 1.0);
}
