/*
 * Produce itself advances the count, so reads change state and rely on the critical section being
 * exclusive.
 */
#include "runtime/core/signals/OPCReadCountSignal.h"

#include "runtime/core/util/WriteLock.h"

STDMETHODIMP COPCReadCountSignal::SetValue(FILETIME, WORD, const VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  if (value->vt != VT_I4) return E_FAIL;
  CWriteLock lock(&m_lock);
  // After a write of 5 the next read answers 6.
  m_count = value->lVal;
  return S_OK;
}

HRESULT COPCReadCountSignal::Produce(FILETIME*, WORD* quality, VARIANT* value) {
  m_count = NextCount(m_count);
  SetSignalCount(quality, value, m_count);
  return S_OK;
}
