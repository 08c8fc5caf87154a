/*
 * Pauses the polling of a device after repeated failures and lets callers take turns on it.
 * ReportResult counts failures in a row and starts the pause, MayPoll ends it once its time is
 * over, and Attach supplies the settings. These three share m_stateLock, while Lock and Unlock use
 * only the semaphore.
 */
#include "runtime/modbus/QuarnelDeviceState.h"

#include <limits>

#include "runtime/core/util/WriteLock.h"

CQuarnelDeviceState::CQuarnelDeviceState() : m_clock(&GetTickCount64) { InitializeCriticalSection(&m_stateLock); }

CQuarnelDeviceState::~CQuarnelDeviceState() { DeleteCriticalSection(&m_stateLock); }

STDMETHODIMP_(LONG) CQuarnelDeviceState::MayPoll() {
  CWriteLock lock(&m_stateLock);
  if (!m_suspended) return 1;
  if (m_clock() < m_suspendedUntil) return 0;
  m_suspended = FALSE;
  // The device then needs the full number of failures again before the next pause.
  m_failureCount = 0;
  return 1;
}

STDMETHODIMP CQuarnelDeviceState::ReportResult(LONG failed) {
  CWriteLock lock(&m_stateLock);
  if (failed == 0) {
    // A success clears the count but does not end a running pause.
    m_failureCount = 0;
  } else if (m_suspendPeriod != 0) {
    if (m_failureCount < std::numeric_limits<LONG>::max()) ++m_failureCount;
    // With a setting of 3, the third failure in a row starts the pause; a further failure reported
    // during it moves its end later.
    if (m_failureCount >= m_timeoutsToSuspend) {
      m_suspended = TRUE;
      m_suspendedUntil = m_clock() + m_suspendPeriod;
    }
  }
  return S_OK;
}

STDMETHODIMP CQuarnelDeviceState::Attach(IQuarnelDevice* device) {
  if (device == nullptr) return E_POINTER;
  LONG timeoutsToSuspend = 0;
  DWORD suspendPeriod = 0;
  // The settings are read before m_stateLock is taken, so it is not held while the device's
  // getters wait for their own lock.
  HRESULT hr = device->GetTimeoutsToSuspend(&timeoutsToSuspend);
  if (SUCCEEDED(hr)) hr = device->GetSuspendPeriod(&suspendPeriod);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_stateLock);
  m_timeoutsToSuspend = timeoutsToSuspend;
  m_suspendPeriod = suspendPeriod;
  m_device = device;
  return S_OK;
}

STDMETHODIMP CQuarnelDeviceState::Unlock() {
  m_deviceSemaphore.Release();
  return S_OK;
}

STDMETHODIMP CQuarnelDeviceState::Lock() {
  m_deviceSemaphore.Wait();
  return S_OK;
}
