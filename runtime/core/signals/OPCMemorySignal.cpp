/*
 * Keeps the last written value, quality and time stamp as one set, and answers reads with the
 * stored time in place of the read's own.
 */
#include "runtime/core/signals/OPCMemorySignal.h"

#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/WriteLock.h"

COPCMemorySignal::COPCMemorySignal() { GetCurrentFileTime(&m_timeStamp); }

STDMETHODIMP COPCMemorySignal::SetValue(FILETIME timeStamp, WORD quality, const VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  CComVariant copy;
  // The deep copy is made before locking, so a failed copy leaves the stored set unchanged.
  const HRESULT hr = copy.Copy(value);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  // Attach can fail, so it comes before quality and time stamp change.
  const HRESULT attached = m_value.Attach(&copy);
  if (FAILED(attached)) return attached;
  m_quality = quality;
  m_timeStamp = timeStamp;
  return S_OK;
}

STDMETHODIMP COPCMemorySignal::SetInitialValue(double x) {
  FILETIME now{};
  const HRESULT hr = GetCurrentFileTime(&now);
  if (FAILED(hr)) return hr;
  const CComVariant value(x);
  return SetValue(now, kSignalQualityGood, &value);
}

HRESULT COPCMemorySignal::Produce(FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  *timeStamp = m_timeStamp;
  *quality = m_quality;
  return VariantCopy(value, &m_value);
}
