/*
 * Runs a COM local server until someone posts the quit signal or the idle monitor does. The
 * module's handler for a lock count of 0 wakes the monitor thread, which restarts its countdown at
 * each such fall and posts quit when one runs out undisturbed. Run then joins the monitor, revokes
 * the class objects and pauses. The two threads share the events and the atomic flags.
 */
#include "runtime/core/process/VirtualModuleExeBase.h"

#include "platform/com/AtlModule.h"
#include "platform/com/ComPtr.h"
#include "platform/com/objbase.h"

CVirtualModuleExeBase::CVirtualModuleExeBase(std::vector<SObjectMapEntry> objectMap)
    : m_objectMap(std::move(objectMap)),
      m_quit(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_activity(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CVirtualModuleExeBase::~CVirtualModuleExeBase() {
  StopMonitor(INFINITE);
  RevokeClassObjects();
  CloseHandle(m_activity);
  CloseHandle(m_quit);
}

// The monitor thread reads these plain fields, so set them before Run.
void CVirtualModuleExeBase::SetIdleTimes(DWORD idleTimeout, DWORD revokePause) {
  m_idleTimeout = idleTimeout;
  m_revokePause = revokePause;
}

HRESULT CVirtualModuleExeBase::RegisterClassObjects(DWORD context, DWORD flags) {
  for (const auto& entry : m_objectMap) {
    CComPtr<IUnknown> classObject;
    HRESULT hr = entry.createClassObject(IID_IUnknown, reinterpret_cast<void**>(&classObject));
    DWORD cookie = 0;
    if (SUCCEEDED(hr)) hr = CoRegisterClassObject(*entry.clsid, classObject, context, flags, &cookie);
    // Cookies gathered so far stay in m_cookies; the caller revokes them, as Run does on failure.
    if (FAILED(hr)) return hr;
    m_cookies.push_back(cookie);
  }
  return S_OK;
}

void CVirtualModuleExeBase::RevokeClassObjects() {
  for (DWORD cookie : m_cookies) CoRevokeClassObject(cookie);
  m_cookies.clear();
}

void CVirtualModuleExeBase::PostQuit() { SetEvent(m_quit); }

HRESULT CVirtualModuleExeBase::Run() {
  m_endedIdle = false;
  // Registered suspended, so no client can activate an object until all classes are registered and
  // the monitor is watching.
  HRESULT hr = RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED);
  if (SUCCEEDED(hr)) {
    if (!StartMonitor()) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = CoResumeClassObjects();
  if (FAILED(hr)) {
    StopMonitor(2 * m_idleTimeout);
    RevokeClassObjects();
    return hr;
  }
  WaitForSingleObject(m_quit, INFINITE);
  ResetEvent(m_quit);  // consumed: a later Run waits again
  StopMonitor(INFINITE);
  RevokeClassObjects();
  Sleep(m_revokePause);
  return S_OK;
}

void CVirtualModuleExeBase::OnLockCountZero(void* context) {
  auto* module = static_cast<CVirtualModuleExeBase*>(context);
  // Marked before the event is set: a monitor that sees the mark and goes back to waiting is sure
  // to be woken.
  module->m_activityMarked = true;
  SetEvent(module->m_activity);
}

bool CVirtualModuleExeBase::StartMonitor() {
  m_stopMonitor = false;
  _pAtlModule->SetLockCountZeroHandler(&OnLockCountZero, this);
  m_monitorThread = CreateThread(nullptr, 0, &MonitorThreadStart, this, 0, nullptr);
  if (m_monitorThread != nullptr) return true;
  _pAtlModule->SetLockCountZeroHandler(nullptr, nullptr);
  return false;
}

void CVirtualModuleExeBase::StopMonitor(DWORD milliseconds) {
  if (m_monitorThread == nullptr) return;
  // The handler goes first, then the flag is set before the event, so that the woken monitor finds
  // the stop request.
  _pAtlModule->SetLockCountZeroHandler(nullptr, nullptr);
  m_stopMonitor = true;
  SetEvent(m_activity);
  WaitForSingleObject(m_monitorThread, milliseconds);
  CloseHandle(m_monitorThread);
  m_monitorThread = nullptr;
}

DWORD WINAPI CVirtualModuleExeBase::MonitorThreadStart(LPVOID parameter) {
  static_cast<CVirtualModuleExeBase*>(parameter)->MonitorShutdown();
  return 0;
}

// The idle countdown begins only when the lock count first falls to 0; a new fall within a step
// starts a new step.
void CVirtualModuleExeBase::MonitorShutdown() {
  for (;;) {
    WaitForSingleObject(m_activity, INFINITE);
    DWORD wait = WAIT_OBJECT_0;
    do {
      if (m_stopMonitor) return;
      m_activityMarked = false;
      // With a time-out of 5000 ms, a fall to 0 at 3000 ms restarts the step, and the earliest
      // idle end moves to 8000 ms.
      wait = WaitForSingleObject(m_activity, m_idleTimeout);
    } while (wait == WAIT_OBJECT_0);
    if (m_stopMonitor) return;
    // The mark catches a fall that came just after the wait timed out. A count above 0 means a
    // client is active, and its last release starts a new countdown.
    if (m_activityMarked || _pAtlModule->GetLockCount() != 0) continue;
    CoSuspendClassObjects();
    // Asked again once activation is suspended, because a client may have come in between the
    // first test and the suspension.
    if (_pAtlModule->GetLockCount() == 0) {
      m_endedIdle = true;
      PostQuit();
      return;
    }
    // A client arrived meanwhile: it must still be able to create objects.
    CoResumeClassObjects();
  }
}
