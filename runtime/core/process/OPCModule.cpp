#include "runtime/core/process/OPCModule.h"

#include <new>

#include "platform/com/AtlModule.h"
#include "platform/kernel/system.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/process/OPCComponent.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/WriteLock.h"

COPCModule* _pOPCModule = nullptr;

// A release, or the end of the schedulers after the last release, handed to a thread of its own.
// It holds a lock of the COM module, so that the process does not go idle before it has run.
struct COPCModule::SPendingWork {
  COPCModule* module;
  bool release;  // else: end the schedulers
  DWORD id;
  DWORD kind;
  CComPtr<IKeldaSubcomponent> subcomponent;
};

COPCModule::COPCModule() : m_watch(new CWatch()) {
  InitializeCriticalSection(&m_lock);
  InitializeCriticalSection(&m_pendingLock);
  m_noStopPending = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  m_noPendingWork = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (_pOPCModule == nullptr) _pOPCModule = this;
}

COPCModule::~COPCModule() {
  WaitForPendingReleases(INFINITE);
  if (_pOPCModule == this) _pOPCModule = nullptr;
  m_heldSubcomponent.Release();
  m_heldComponent.Release();
  m_components.clear();
  CloseHandle(m_noPendingWork);
  CloseHandle(m_noStopPending);
  DeleteCriticalSection(&m_pendingLock);
  DeleteCriticalSection(&m_lock);
  delete m_watch;
}

HRESULT COPCModule::Init(BOOL eager) {
  if (!eager) return S_OK;
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> subcomponent;
  const HRESULT hr = AcquireComponent(0, &component, kClientKindDA, &subcomponent);
  if (SUCCEEDED(hr)) {
    m_heldComponent = component;
    m_heldSubcomponent = subcomponent;
    m_held = 1;
  }
  return S_OK;
}

HRESULT COPCModule::Term() {
  if (m_held == 0) return S_OK;
  ReleaseComponent(0, m_heldComponent, kClientKindDA, m_heldSubcomponent);
  m_heldSubcomponent.Release();
  m_heldComponent.Release();
  m_held = 0;
  return S_OK;
}

HRESULT COPCModule::CreateComponent(DWORD, IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  *component = nullptr;
  return CreateComObject<COPCComponent>(component);
}

HRESULT COPCModule::RegisterServer() {
  for (DWORD id = 0; id < 3; ++id) {
    CComPtr<IKeldaComponent> component;
    if (SUCCEEDED(CreateComponent(id, &component))) component->RegisterTrace();
  }
  return S_OK;
}

HRESULT COPCModule::UnregisterServer() {
  for (DWORD id = 0; id < 3; ++id) {
    CComPtr<IKeldaComponent> component;
    if (SUCCEEDED(CreateComponent(id, &component))) component->UnregisterTrace();
  }
  return S_OK;
}

HRESULT COPCModule::FindComponent(DWORD id, IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  *component = nullptr;
  CWriteLock lock(&m_lock);
  const auto found = m_components.find(id);
  if (found == m_components.end()) return E_FAIL;
  return found->second.CopyTo(component);
}

HANDLE COPCModule::CreateServiceHook(HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD, DWORD, LPCSTR, LPCSTR, LPDWORD,
                                     LPCSTR, LPCSTR, LPCSTR) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return nullptr;
}

HRESULT COPCModule::ServiceControl(DWORD code) {
  const LPCWSTR reason = code == kServiceStop       ? L"Service being stopped"
                         : code == kServiceShutdown ? L"Service being shutdown"
                                                    : nullptr;
  if (reason == nullptr) return S_OK;
  // Found outside the module lock: the broadcast waits for the clients to leave.
  CComPtr<IKeldaComponent> component;
  if (FAILED(FindComponent(0, &component))) return S_FALSE;
  return component->BroadcastShutdown(reason);
}

HRESULT COPCModule::AcquireComponent(DWORD id, IKeldaComponent** component, DWORD kind,
                                     IKeldaSubcomponent** subcomponent) {
  if (component == nullptr || subcomponent == nullptr) return E_POINTER;
  *component = nullptr;
  *subcomponent = nullptr;
  // A worker cannot wait for its own scheduler's end: a start there fails while the old
  // schedulers still exist. The wait is bounded: a stop that waits for a callback blocked by this
  // very client must not hang both; the client then gets an error and may try again.
  const bool mayWait = !IsTaskSchedulerWorkerThread();
  for (;;) {
    if (mayWait && WaitForSingleObject(m_noStopPending, kStopWaitMilliseconds) != WAIT_OBJECT_0)
      return HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK);
    bool created = false;
    HRESULT hr = S_OK;
    {
      CWriteLock lock(&m_lock);
      if (mayWait && m_stopsPending != 0) continue;
      hr = AcquireLocked(id, component, kind, subcomponent, &created);
      if (FAILED(hr) && created && m_stopsPending++ == 0) ResetEvent(m_noStopPending);
    }
    // A failed first start leaves its schedulers to be ended here. No client exists that a
    // callback could be blocked in, so this thread may wait for them, unless it is a worker.
    if (FAILED(hr) && created) {
      if (mayWait) {
        EndSchedulers();
      } else {
        StartPendingWork(SPendingWork{this, false, id, kind, nullptr});
      }
    }
    return hr;
  }
}

HRESULT COPCModule::AcquireLocked(DWORD id, IKeldaComponent** component, DWORD kind,
                                  IKeldaSubcomponent** subcomponent, bool* created) {
  CComPtr<IKeldaComponent> found;
  if (const auto entry = m_components.find(id); entry != m_components.end()) {
    found = entry->second;
  } else {
    const HRESULT hr = CreateComponent(id, &found);
    if (FAILED(hr)) return hr;
    m_components[id] = found;
    *created = true;
  }
  const HRESULT hr = found->AddSubcomponentClient(kind, subcomponent);
  if (FAILED(hr)) {
    if (*created) m_components.erase(id);
    return hr;
  }
  *component = found.Detach();
  return *created ? S_OK : S_FALSE;
}

void COPCModule::EndSchedulers() {
  DestroyTaskSchedulers();
  CWriteLock lock(&m_lock);
  if (--m_stopsPending == 0) SetEvent(m_noStopPending);
}

// The component is found by its id; the caller's pointer only names which one it used.
HRESULT COPCModule::ReleaseComponent(DWORD id, IKeldaComponent*, DWORD kind, IKeldaSubcomponent* subcomponent) {
  if (!IsTaskSchedulerWorkerThread() && GetClientCallsInProgress() == 0) return ReleaseNow(id, kind, subcomponent);
  StartPendingWork(SPendingWork{this, true, id, kind, subcomponent});
  return S_OK;
}

HRESULT COPCModule::ReleaseNow(DWORD id, DWORD kind, IKeldaSubcomponent* subcomponent) {
  CComPtr<IKeldaComponent> dropped;  // released after the module lock is left
  {
    CWriteLock lock(&m_lock);
    const auto found = m_components.find(id);
    if (found == m_components.end()) return E_FAIL;
    const HRESULT hr = found->second->RemoveSubcomponentClient(kind, subcomponent);
    if (hr != S_OK) return hr;
    dropped = std::move(found->second);
    m_components.erase(found);
    if (m_stopsPending++ == 0) ResetEvent(m_noStopPending);
  }
  StartPendingWork(SPendingWork{this, false, id, kind, nullptr});
  return S_OK;
}

void COPCModule::StartPendingWork(SPendingWork work) {
  {
    CWriteLock lock(&m_pendingLock);
    if (m_pendingWork++ == 0) ResetEvent(m_noPendingWork);
  }
  _pAtlModule->Lock();
  auto* handed = new (std::nothrow) SPendingWork(std::move(work));
  const HANDLE thread = handed != nullptr ? CreateThread(nullptr, 0, &PendingWorkThread, handed, 0, nullptr) : nullptr;
  if (thread != nullptr) {
    CloseHandle(thread);
    return;
  }
  // Without memory or a thread for the hand-over the work runs here: late rather than never.
  if (handed != nullptr) work = std::move(*handed);
  delete handed;
  RunPendingWork(work);
}

DWORD WINAPI COPCModule::PendingWorkThread(LPVOID parameter) {
  auto* work = static_cast<SPendingWork*>(parameter);
  work->module->RunPendingWork(*work);
  delete work;
  return 0;
}

void COPCModule::RunPendingWork(SPendingWork& work) {
  if (work.release) {
    ReleaseNow(work.id, work.kind, work.subcomponent);
  } else {
    EndSchedulers();
  }
  work.subcomponent.Release();
  {
    CWriteLock lock(&m_pendingLock);
    if (--m_pendingWork == 0) SetEvent(m_noPendingWork);
  }
  _pAtlModule->Unlock();
}

bool COPCModule::WaitForPendingReleases(DWORD milliseconds) {
  for (;;) {
    if (WaitForSingleObject(m_noPendingWork, milliseconds) != WAIT_OBJECT_0) return false;
    // Taking the lock also waits until the last thread has left it, so the module may then go.
    CWriteLock lock(&m_pendingLock);
    if (m_pendingWork == 0) return true;
  }
}

HRESULT COPCModule::GetSubcomponent(DWORD id, IKeldaComponent** component, DWORD kind,
                                    IKeldaSubcomponent** subcomponent) {
  if (component == nullptr || subcomponent == nullptr) return E_POINTER;
  *subcomponent = nullptr;
  HRESULT hr = FindComponent(id, component);
  if (FAILED(hr)) return hr;
  hr = (*component)->GetSubcomponent(kind, subcomponent);
  if (FAILED(hr)) {
    (*component)->Release();
    *component = nullptr;
  }
  return hr;
}
