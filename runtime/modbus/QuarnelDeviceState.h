#pragma once
// The communication state of one device: it serialises the exchanges of every operation with the device
// (the device semaphore, taken before the port's lock) and counts consecutive failed transactions. When
// the count reaches the device's TimeoutsToSuspend (and its SuspendPeriod is not 0) the device is left
// alone for SuspendPeriod ms; the first MayPoll at or after the end clears the suspension and the count.
//
// The suspension is measured on a monotonic millisecond clock, so a change of the system clock neither
// stretches nor cuts it. TimeoutsToSuspend and SuspendPeriod are read once, at Attach.

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/sync.h"
#include "runtime/modbus/BinarySemaphore.h"
#include "runtime/modbus/IQuarnelDeviceState.h"

class CQuarnelDeviceState : public CComObjectRootEx<CComMultiThreadModel>, public IQuarnelDeviceState {
 public:
  // Milliseconds of a clock that never goes back.
  using MonotonicClock = ULONGLONG (*)();

  BEGIN_COM_MAP(CQuarnelDeviceState)
  COM_INTERFACE_ENTRY(IQuarnelDeviceState)
  END_COM_MAP()

  CQuarnelDeviceState();
  ~CQuarnelDeviceState();

  // For tests: the clock the suspension is measured on (GetTickCount64 by default); set before use.
  void SetClock(MonotonicClock clock) { m_clock = clock; }

  // IQuarnelDeviceState
  STDMETHOD_(LONG, MayPoll)() override;
  STDMETHOD(ReportResult)(LONG failed) override;
  STDMETHOD(Attach)(IQuarnelDevice* device) override;
  STDMETHOD(Unlock)() override;
  STDMETHOD(Lock)() override;

 private:
  CComPtr<IQuarnelDevice> m_device;
  LONG m_timeoutsToSuspend = 0;
  DWORD m_suspendPeriod = 0;
  BOOL m_suspended = FALSE;
  LONG m_failureCount = 0;
  ULONGLONG m_suspendedUntil = 0;  // on m_clock
  CBinarySemaphore m_deviceSemaphore;  // count 1, no owner
  CRITICAL_SECTION m_stateLock;
  MonotonicClock m_clock;
};
