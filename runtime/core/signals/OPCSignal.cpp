/*
 * Forwards reads and writes to the current signal object while holding the wrapper's lock.
 * SetSignal therefore waits for a call in progress, and later calls reach the new object.
 */
#include "runtime/core/signals/OPCSignal.h"

#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

COPCSignal::COPCSignal() { InitializeCriticalSection(&m_lock); }

COPCSignal::~COPCSignal() { DeleteCriticalSection(&m_lock); }

// A null signal empties the wrapper: Read, Write and GetSignal then answer E_FAIL.
STDMETHODIMP COPCSignal::SetSignal(LONG type, IKeldaSignalBaseType* signal) {
  CComPtr<IKeldaSignalBaseType> previous;
  {
    CWriteLock lock(&m_lock);
    previous = m_signal;
    m_signal = signal;
    m_type = type;
  }
  return S_OK;  // the previous object is released outside the lock
}

STDMETHODIMP COPCSignal::GetSignal(LONG* type, IKeldaSignalBaseType** signal) {
  if (type == nullptr || signal == nullptr) return E_POINTER;
  *signal = nullptr;
  // One lock covers type and pointer, so both come from the same SetSignal call; the caller owns
  // the added reference.
  CReadLock lock(&m_lock);
  *type = m_type;
  if (!m_signal) return E_FAIL;
  *signal = m_signal;
  (*signal)->AddRef();
  return S_OK;
}

STDMETHODIMP COPCSignal::Read(DWORD key, FILETIME* timeStamp, WORD* quality, VARIANT* value) {
  CReadLock lock(&m_lock);
  return m_signal ? m_signal->Read(key, timeStamp, quality, value) : E_FAIL;
}

STDMETHODIMP COPCSignal::Write(DWORD key, FILETIME timeStamp, WORD quality, const VARIANT* value) {
  CWriteLock lock(&m_lock);
  return m_signal ? m_signal->Write(key, timeStamp, quality, value) : E_FAIL;
}
