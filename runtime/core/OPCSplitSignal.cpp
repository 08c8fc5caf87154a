/*
 * Passes a new split value to SetParameter together with m_split and returns its result.
 */
#include "runtime/core/OPCSplitSignal.h"

STDMETHODIMP COPCSplitSignal::SetSplit(double split) { return SetParameter(m_split, split); }
