/*
 * Scales the derived class's Shape, taken at the read's time, into a good-quality VT_R8.
 */
#include "runtime/core/signals/OPCLocatedSignal.h"

STDMETHODIMP COPCLocatedSignal::SetOffset(double offset) { return SetParameter(m_offset, offset); }

STDMETHODIMP COPCLocatedSignal::SetAmplitude(double amplitude) { return SetParameter(m_amplitude, amplitude); }

HRESULT COPCLocatedSignal::Produce(FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  *quality = kSignalQualityGood;
  // Offset 10, amplitude 5 and shape 0.5 give 12.5.
  SetSignalDouble(value, m_offset + m_amplitude * Shape(*timeStamp));
  return S_OK;
}
