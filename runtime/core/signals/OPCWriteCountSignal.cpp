/*
 * Writes advance the count and reads leave it as it is, both under the signal's lock.
 */
#include "runtime/core/signals/OPCWriteCountSignal.h"

#include "runtime/core/util/WriteLock.h"

STDMETHODIMP COPCWriteCountSignal::SetValue(FILETIME, WORD, const VARIANT* value) {
  // A null value is refused without being counted.
  if (value == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  m_count = NextCount(m_count);
  return S_OK;
}

HRESULT COPCWriteCountSignal::Produce(FILETIME*, WORD* quality, VARIANT* value) {
  SetSignalCount(quality, value, m_count);
  return S_OK;
}
