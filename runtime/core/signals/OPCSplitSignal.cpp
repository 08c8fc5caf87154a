/*
 * Stores the split under the lock that reads compute under.
 */
#include "runtime/core/signals/OPCSplitSignal.h"

STDMETHODIMP COPCSplitSignal::SetSplit(double split) { return SetParameter(m_split, split); }
