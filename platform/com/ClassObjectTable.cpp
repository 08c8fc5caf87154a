// The process's table of registered class objects and activation through it.
//
// A class not registered here is activated in its local server (platform/rpc/Activation.h) when
// the caller admits CLSCTX_LOCAL_SERVER. Activations that arrive from other processes wait while
// the server's classes are registered suspended and not yet resumed.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Cookie.h"
#include "platform/com/ClassObjectWait.h"
#include "platform/com/objbase.h"
#include "platform/rpc/Activation.h"

namespace {

// One row per CoRegisterClassObject call, holding a counted reference until it is revoked. The
// same clsid may have several rows.
struct Registration {
  DWORD cookie;
  CLSID clsid;
  CComPtr<IUnknown> classObject;
  DWORD context;
  DWORD flags;
  bool suspended;  // invisible to activation
  bool used;       // single-use class object handed out once
};

// Rows stay in order of registration. lock_ guards the other fields; registering, revoking,
// suspending and resuming notify changed_, so that blocked Wait calls look again.
class ClassObjectTable {
 public:
  HRESULT Register(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD& cookie) {
    std::lock_guard<std::mutex> guard(lock_);
    cookie = NextCookie();
    entries_.push_back(
        Registration{cookie, clsid, classObject, context, flags, (flags & REGCLS_SUSPENDED) != 0, false});
    changed_.notify_all();
    return S_OK;
  }

  HRESULT Revoke(DWORD cookie) {
    CComPtr<IUnknown> released;  // released after the table's lock is left
    // Declared after released, so the lock goes first: the last Release may run a destructor that
    // calls back into this table, and lock_ is not re-entrant.
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->cookie != cookie) continue;
      released = std::move(it->classObject);
      entries_.erase(it);
      changed_.notify_all();
      return S_OK;
    }
    return CO_E_OBJNOTREG;
  }

  // Applies to the rows present now. A later suspend does not clear resumed_, which is how
  // WaitLocked tells an ending server from a starting one.
  void SetSuspended(bool suspended) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& entry : entries_) entry.suspended = suspended;
    if (!suspended) resumed_ = true;
    changed_.notify_all();
  }

  // The first visible registration of the class for one of the contexts, or null.
  CComPtr<IUnknown> Find(REFCLSID clsid, DWORD context) {
    // Even this lookup changes state: a single-use match is marked used, and the next Find passes
    // over it.
    std::lock_guard<std::mutex> guard(lock_);
    return FindLocked(clsid, context);
  }

  // A process that has resumed its classes once and no longer shows this one is ending.
  HRESULT Wait(REFCLSID clsid, DWORD context, DWORD milliseconds, CComPtr<IUnknown>* classObject) {
    // Fixed once, so wake-ups for other classes do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(lock_);
    // Counted only while the lock is let go, that is while the wait blocks.
    ++waiters_;
    const HRESULT hr = WaitLocked(guard, clsid, context, deadline, classObject);
    --waiters_;
    return hr;
  }

  DWORD Waiters() {
    std::lock_guard<std::mutex> guard(lock_);
    return waiters_;
  }

 private:
  // Expects guard to hold lock_ and returns with it held. Rows are searched before resumed_ is
  // tested, so a visible class wins. For example, a call that arrives before the first resume
  // blocks; the resume wakes it, and it gets S_OK if its class is now visible, otherwise
  // CO_E_SERVER_STOPPING.
  HRESULT WaitLocked(std::unique_lock<std::mutex>& guard, REFCLSID clsid, DWORD context,
                     std::chrono::steady_clock::time_point deadline, CComPtr<IUnknown>* classObject) {
    for (;;) {
      *classObject = FindLocked(clsid, context);
      if (*classObject) return S_OK;
      if (resumed_) return CO_E_SERVER_STOPPING;
      // A registration may land just as the time runs out, hence the last search below; a wake-up
      // may also have no cause, hence the loop.
      if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) {
        *classObject = FindLocked(clsid, context);
        return *classObject ? S_OK : CO_E_SERVER_EXEC_FAILURE;
      }
    }
  }

  // The caller must hold lock_. The earliest matching row wins, and one context bit in common is
  // enough.
  CComPtr<IUnknown> FindLocked(REFCLSID clsid, DWORD context) {
    for (auto& entry : entries_) {
      if (entry.suspended || entry.used || (entry.context & context) == 0 || !IsEqualCLSID(entry.clsid, clsid))
        continue;
      // Without either flag the class object serves one activation. The row stays, hidden, so that
      // its cookie can still be revoked.
      if ((entry.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0) entry.used = true;
      return entry.classObject;
    }
    return nullptr;
  }

  DWORD NextCookie() {
    return platform::com::NextCookie(lastCookie_, [this](DWORD candidate) {
      return std::any_of(entries_.begin(), entries_.end(),
                         [candidate](const Registration& entry) { return entry.cookie == candidate; });
    });
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Registration> entries_;
  DWORD lastCookie_ = 0;
  bool resumed_ = false;
  DWORD waiters_ = 0;
};

// Built on first use, so static initialisers elsewhere can already register classes.
ClassObjectTable& Table() {
  static ClassObjectTable table;
  return table;
}

std::atomic<ULONG> g_serverProcessRefs{0};

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags, LPDWORD cookie) {
  if (cookie == nullptr) return E_INVALIDARG;
  *cookie = 0;
  if (classObject == nullptr) return E_INVALIDARG;
  return Table().Register(clsid, classObject, clsContext, flags, *cookie);
}

HRESULT CoRevokeClassObject(DWORD cookie) { return Table().Revoke(cookie); }

HRESULT CoResumeClassObjects() {
  Table().SetSuspended(false);
  return S_OK;
}

// Hides the rows from new lookups only; class objects already handed out are not recalled.
HRESULT CoSuspendClassObjects() {
  Table().SetSuspended(true);
  return S_OK;
}

// Does not wait: a suspended class counts as absent, and the request goes on to the local server
// if the context allows it. A row that is found settles the answer, even when its QueryInterface
// fails.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, COSERVERINFO*, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  CComPtr<IUnknown> classObject = Table().Find(clsid, clsContext);
  if (classObject) return classObject->QueryInterface(riid, ppv);
  if ((clsContext & CLSCTX_LOCAL_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  return platform::rpc::GetLocalServerClassObject(clsid, riid, ppv);
}

HRESULT platform::com::WaitForClassObject(REFCLSID clsid, DWORD context, DWORD milliseconds,
                                          CComPtr<IUnknown>* classObject) {
  return Table().Wait(clsid, context, milliseconds, classObject);
}

DWORD platform::com::ClassObjectWaiters() { return Table().Waiters(); }

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  CComPtr<IClassFactory> factory;
  const HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, riid, ppv);
}

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD clsContext, COSERVERINFO*, DWORD count,
                           MULTI_QI* results) {
  if (count == 0 || results == nullptr) return E_INVALIDARG;
  // Checks every request before anything is created, so a null pIID costs no activation.
  for (DWORD i = 0; i < count; ++i) {
    if (results[i].pIID == nullptr) return E_INVALIDARG;
    results[i].pItf = nullptr;
    results[i].hr = E_NOINTERFACE;
  }
  CComPtr<IUnknown> object;
  const HRESULT hr = CoCreateInstance(clsid, outer, clsContext, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) {
    for (DWORD i = 0; i < count; ++i) results[i].hr = hr;
    return hr;
  }
  DWORD answered = 0;
  for (DWORD i = 0; i < count; ++i) {
    results[i].hr = object->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf));
    if (SUCCEEDED(results[i].hr)) ++answered;
  }
  if (answered == count) return S_OK;
  // CO_S_NOTALLINTERFACES is a success code: with 3 interfaces asked for and 2 answered, the
  // caller must still read each hr.
  return answered == 0 ? E_NOINTERFACE : CO_S_NOTALLINTERFACES;
}

ULONG CoAddRefServerProcess() { return g_serverProcessRefs.fetch_add(1, std::memory_order_acq_rel) + 1; }

// When the last reference goes, no new activation may reach the ending server.
ULONG CoReleaseServerProcess() {
  ULONG refs = g_serverProcessRefs.load(std::memory_order_acquire);
  // A failed exchange reloads refs, so the test for 0 is repeated and a surplus release cannot
  // wrap the unsigned count. Only the thread that moves it from 1 to 0 suspends the classes.
  do {
    if (refs == 0) return 0;
  } while (!g_serverProcessRefs.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel));
  if (refs == 1) CoSuspendClassObjects();
  return refs - 1;
}
