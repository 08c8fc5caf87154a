/*
 * Ties a server object's lifetime to its client hold and to the set its subcomponent walks for
 * broadcasts. Attaching takes the component through m_client, runs the object's own step and only
 * then enters the set; detaching goes the other way round. A broadcast first collects counted
 * pointers under the set's lock and then calls them after leaving it.
 */
#include "runtime/core/process/OPCServerObject.h"

#include <vector>

#include "runtime/core/process/CallTrace.h"
#include "runtime/core/process/OPCSubcomponent.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// Null when the subcomponent is null or of another type; the callers then skip the set.
COPCSubcomponent* AsSubcomponent(IKeldaSubcomponent* subcomponent) {
  return dynamic_cast<COPCSubcomponent*>(subcomponent);
}

}  // namespace

// A plain increment could revive an object whose count has reached 0 and whose destruction has
// begun. A failed exchange reloads refs, so the test for 0 is repeated before each attempt.
bool COPCServerObjectBase::TryAddRef() {
  LONG refs = m_dwRef.load(std::memory_order_acquire);
  do {
    if (refs <= 0) return false;
  } while (!m_dwRef.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel));
  return true;
}

HRESULT COPCServerObjectBase::AttachClient(DWORD kind, LPCWSTR traceName, const std::function<HRESULT()>& attach,
                                           bool asClient, bool leavingOnly) {
  const HRESULT hr = asClient ? m_client.Acquire(kind) : m_client.Find(kind);
  if (FAILED(hr)) return hr;
  const auto body = [&] {
    if (attach) {
      const HRESULT attached = attach();
      if (FAILED(attached)) return attached;
    }
    if (COPCSubcomponent* subcomponent = AsSubcomponent(m_client.Subcomponent())) subcomponent->AddServerObject(this);
    // Passes on the acquisition's own success code instead of flattening it to S_OK.
    return hr;
  };
  if (!leavingOnly) return TracedCall(m_client.Component(), traceName, body);
  const HRESULT result = body();
  IKeldaComponent* component = m_client.Component();
  if (IsTraced(component, LeavingTraceLevel(result))) TraceLeaving(component, traceName, result);
  return result;
}

void COPCServerObjectBase::DetachClient() {
  // The subcomponent is reached through m_client, so the set must be left before the release. An
  // object that never entered gets E_INVALIDARG here, which is ignored.
  if (COPCSubcomponent* subcomponent = AsSubcomponent(m_client.Subcomponent()))
    subcomponent->RemoveServerObject(this);
  m_client.Release();
}

HRESULT COPCServerObjectBase::NotifyShutdown(IConnectionPoint* point, LPCWSTR reason) {
  // An object that was cut off calls its client no more: one that lives on (an event server kept
  // by its released subscriptions) would otherwise give that client a second notice at a later
  // broadcast, the program's own stop after an administrator's.
  if (IsDisconnected()) return S_OK;
  IKeldaComponent* component = m_client.Component();
  if (component == nullptr) return S_OK;
  CComPtr<IEnumConnections> connections;
  const HRESULT hr = point->EnumConnections(&connections);
  if (FAILED(hr)) return hr;
  return component->ShutdownClients(connections, reason);
}

CServerObjectSet::CServerObjectSet() { InitializeCriticalSection(&m_lock); }

CServerObjectSet::~CServerObjectSet() { DeleteCriticalSection(&m_lock); }

void CServerObjectSet::Add(COPCServerObjectBase* server) {
  CWriteLock lock(&m_lock);
  m_servers.insert(server);
}

HRESULT CServerObjectSet::Remove(COPCServerObjectBase* server) {
  CWriteLock lock(&m_lock);
  return m_servers.erase(server) != 0 ? S_OK : E_INVALIDARG;
}

HRESULT CServerObjectSet::ForEach(const std::function<HRESULT(COPCServerObjectBase*)>& call) {
  std::vector<CComPtr<IUnknown>> held;
  std::vector<COPCServerObjectBase*> servers;
  {
    CWriteLock lock(&m_lock);
    for (COPCServerObjectBase* server : m_servers) {
      if (!server->TryAddRef()) continue;
      // Attach adopts the reference just taken by TryAddRef and adds none. The references are
      // dropped when held goes out of scope, after the lock is free.
      held.emplace_back().Attach(server->GetIdentity());
      servers.push_back(server);
    }
  }
  HRESULT result = S_OK;
  for (COPCServerObjectBase* server : servers)
    if (FAILED(call(server))) result = S_FALSE;
  return result;
}
