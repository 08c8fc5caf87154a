#pragma once
// What the DA and the A&E server objects share: their client's hold on component 0 and the set
// of live server objects that their subcomponent keeps for shutdown notices and disconnection.
//
// The set holds no references: a server object enters it when it attaches and leaves it before it
// is destroyed. Callers reach the members through ForEach, which takes a reference of each object
// that is not being destroyed and calls out with no lock held (a client may release its server
// object from inside the shutdown notice, or connect again on another thread and wait for that).

#include <functional>
#include <set>

#include "platform/com/ComObject.h"
#include "platform/kernel/sync.h"
#include "runtime/core/process/ComponentClient.h"

class COPCServerObjectBase : public CComObjectRootEx<CComMultiThreadModel> {
 public:
  // Sends IOPCShutdown::ShutdownRequest to every client sink of this object.
  virtual HRESULT SendShutdownRequest(LPCWSTR reason) = 0;
  virtual IUnknown* GetIdentity() = 0;

  // Adds a reference unless the object's last one is already gone.
  bool TryAddRef();

 protected:
  // Acquires component 0 for the client kind (or, not as a client, finds the running one), runs
  // the object's own attach step (when given) and enters the kind's set of server objects; the
  // steps after the acquisition are traced under traceName; with leavingOnly the "Entering " line
  // is left out, as the trace of an object whose entry finds no component yet. DetachClient undoes
  // the acquisition and the entry (nothing when not attached).
  HRESULT AttachClient(DWORD kind, LPCWSTR traceName, const std::function<HRESULT()>& attach = nullptr,
                       bool asClient = true, bool leavingOnly = false);
  void DetachClient();
  // Tells every sink of the point, through the component's ShutdownClients.
  HRESULT NotifyShutdown(IConnectionPoint* point, LPCWSTR reason);

  CComponentClient m_client;
};

class CServerObjectSet {
 public:
  CServerObjectSet();
  ~CServerObjectSet();
  CServerObjectSet(const CServerObjectSet&) = delete;
  CServerObjectSet& operator=(const CServerObjectSet&) = delete;

  void Add(COPCServerObjectBase* server);
  // E_INVALIDARG when the object is not in the set.
  HRESULT Remove(COPCServerObjectBase* server);
  // Calls each live object; S_FALSE when any call failed, else S_OK.
  HRESULT ForEach(const std::function<HRESULT(COPCServerObjectBase*)>& call);

 private:
  std::set<COPCServerObjectBase*> m_servers;
  CRITICAL_SECTION m_lock;
};
