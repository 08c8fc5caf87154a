#pragma once
// The local-server plumbing of the runtime program: registers the class objects of its object
// map (multiple use, suspended, then resumed), waits for the quit signal, and ends the run by
// itself when the program has been idle: the idle monitor posts the quit signal once the COM
// module's lock count has stayed 0 for the idle time-out. After the class objects are revoked the
// run pauses, so that calls in flight can finish.

#include <atomic>
#include <vector>

#include "platform/com/guid.h"
#include "platform/kernel/sync.h"

class CVirtualModuleExeBase {
 public:
  static constexpr DWORD kIdleTimeout = 5000;
  static constexpr DWORD kRevokePause = 1000;

  struct SObjectMapEntry {
    const CLSID* clsid;
    HRESULT (*createClassObject)(REFIID riid, void** ppv);
  };

  explicit CVirtualModuleExeBase(std::vector<SObjectMapEntry> objectMap);
  virtual ~CVirtualModuleExeBase();
  CVirtualModuleExeBase(const CVirtualModuleExeBase&) = delete;
  CVirtualModuleExeBase& operator=(const CVirtualModuleExeBase&) = delete;

  // Registers every class object (stops at the first failure, which is answered) / revokes them.
  HRESULT RegisterClassObjects(DWORD context, DWORD flags);
  void RevokeClassObjects();

  // Runs the server until the quit signal: class objects, idle monitor, wait, revoke, pause.
  HRESULT Run();
  // Asks a running (or the next) Run to end; safe from any thread.
  void PostQuit();

  void SetIdleTimes(DWORD idleTimeout, DWORD revokePause);
  DWORD IdleTimeout() const { return m_idleTimeout; }
  // Whether the last Run ended because the program was idle, not because it was asked to.
  bool EndedIdle() const { return m_endedIdle; }

 private:
  static void OnLockCountZero(void* context);
  static DWORD WINAPI MonitorThreadStart(LPVOID parameter);
  void MonitorShutdown();
  bool StartMonitor();
  void StopMonitor(DWORD milliseconds);

  std::vector<SObjectMapEntry> m_objectMap;
  std::vector<DWORD> m_cookies;
  DWORD m_idleTimeout = kIdleTimeout;
  DWORD m_revokePause = kRevokePause;
  HANDLE m_quit;      // manual reset
  HANDLE m_activity;  // auto reset: the lock count fell to 0
  std::atomic<bool> m_activityMarked{false};
  std::atomic<bool> m_stopMonitor{false};
  std::atomic<bool> m_endedIdle{false};
  HANDLE m_monitorThread = nullptr;
};
