#pragma once
// The module object: the process-wide registry of components through which every server object
// reaches the runtime. Component 0 is the only one; it is made by the first acquisition and
// dropped when its last client has gone.
//
// Stopping the runtime ends the task schedulers, which waits for their running callbacks. So that
// it never waits for a callback that waits for it, the stop neither runs on a scheduler's worker
// nor holds a lock that callbacks take, nor keeps the releasing client waiting: a release made on
// a worker or while a call into a client sink is in progress (the client may be blocked in it,
// waiting for the releasing thread) is handed to a thread of its own, and the last release ends
// the schedulers on a thread of its own after leaving the module lock; a failed first start ends
// them after leaving the lock too. A new first client waits until that has finished.
// WaitForPendingReleases waits for all these threads.

#include <map>

#include "platform/com/ComPtr.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/IKeldaComponent.h"
#include "runtime/core/process/Watch.h"

class COPCModule {
 public:
  // How long a new first client waits for the end of the previous run's schedulers.
  static constexpr DWORD kStopWaitMilliseconds = 30000;

  COPCModule();
  virtual ~COPCModule();
  COPCModule(const COPCModule&) = delete;
  COPCModule& operator=(const COPCModule&) = delete;

  // eager != 0 acquires component 0 with one DA client and holds it until Term.
  virtual HRESULT Init(BOOL eager);
  virtual HRESULT Term();
  // Empty hooks a derived module may fill; nothing calls them.
  virtual HRESULT ReservedHook1() { return S_OK; }
  // Registers (unregisters) the trace source of every component that can be made.
  virtual HRESULT RegisterServer();
  virtual HRESULT UnregisterServer();
  // Called by the program before it reads its command line.
  virtual HRESULT PreStart() { return S_OK; }
  virtual HRESULT ReservedHook2() { return S_OK; }
  // The service-creation hook, with the arguments a service manager takes to create a service;
  // nothing calls it. This system has no service manager to hand them to (its services are units
  // of the init system, which no program creates by a call): it makes none, and answers null with
  // ERROR_CALL_NOT_IMPLEMENTED.
  virtual HANDLE CreateServiceHook(HANDLE serviceManager, LPCSTR serviceName, LPCSTR displayName, DWORD desiredAccess,
                                   DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPathName,
                                   LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies,
                                   LPCSTR serviceStartName, LPCSTR password);
  // The factory of components; the toolkit makes a plain COPCComponent for every id.
  virtual HRESULT CreateComponent(DWORD id, IKeldaComponent** component);

  HRESULT FindComponent(DWORD id, IKeldaComponent** component);
  // A service's stop (kServiceStop) or the system's shutdown (kServiceShutdown) tells component 0's
  // clients with "Service being stopped" or "Service being shutdown" (BroadcastShutdown) and
  // answers its result; S_FALSE when no component runs; other codes do nothing.
  static constexpr DWORD kServiceStop = 1;
  static constexpr DWORD kServiceShutdown = 5;
  HRESULT ServiceControl(DWORD code);
  // S_OK when this call created the component, S_FALSE when it existed;
  // HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK) when the previous run is still ending.
  HRESULT AcquireComponent(DWORD id, IKeldaComponent** component, DWORD kind, IKeldaSubcomponent** subcomponent);
  // S_OK when no client is left and the runtime stopped (the schedulers end on a thread of their
  // own), S_FALSE while clients remain; a release handed to a thread of its own answers S_OK.
  HRESULT ReleaseComponent(DWORD id, IKeldaComponent* component, DWORD kind, IKeldaSubcomponent* subcomponent);
  HRESULT GetSubcomponent(DWORD id, IKeldaComponent** component, DWORD kind, IKeldaSubcomponent** subcomponent);
  CWatch* GetWatch() { return m_watch; }

  // Waits until every release handed to a thread of its own has finished; false on time-out.
  bool WaitForPendingReleases(DWORD milliseconds);

 private:
  struct SPendingWork;
  static DWORD WINAPI PendingWorkThread(LPVOID parameter);
  void StartPendingWork(SPendingWork work);
  void RunPendingWork(SPendingWork& work);
  HRESULT AcquireLocked(DWORD id, IKeldaComponent** component, DWORD kind, IKeldaSubcomponent** subcomponent,
                        bool* created);
  // Ends the schedulers of a stopped or failed start outside the module lock; ends a pending stop.
  void EndSchedulers();
  HRESULT ReleaseNow(DWORD id, DWORD kind, IKeldaSubcomponent* subcomponent);

  CWatch* m_watch;
  std::map<DWORD, CComPtr<IKeldaComponent>> m_components;
  CRITICAL_SECTION m_lock;
  CComPtr<IKeldaComponent> m_heldComponent;
  CComPtr<IKeldaSubcomponent> m_heldSubcomponent;
  DWORD m_held = 0;
  DWORD m_stopsPending = 0;  // guarded by the module lock
  HANDLE m_noStopPending;    // manual-reset event, set while no scheduler stop is pending
  CRITICAL_SECTION m_pendingLock;
  DWORD m_pendingWork = 0;
  HANDLE m_noPendingWork;  // manual-reset event, set while no handed-over work is pending
};

// The process's module object: the first one constructed; null before and after it lives.
extern COPCModule* _pOPCModule;
