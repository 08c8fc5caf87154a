/*
 * Keeps the remote references behind one proxied object. AddInterface records what the peer
 * granted, QueryInterface answers locally where it can and otherwise asks the peer, and
 * TakeReferenceToHandOn spends one recorded reference. The last Release takes the object out of
 * the connection's table and queues what is left for the peer.
 */
#include "platform/rpc/ProxyManager.h"

#include "platform/rpc/RpcConnection.h"

namespace platform::rpc {

CProxyManager::CProxyManager(std::shared_ptr<CRpcConnection> connection, ULONGLONG oid)
    : connection_(std::move(connection)), oid_(oid) {}

CProxyManager::~CProxyManager() = default;

ULONG CProxyManager::Release() {
  const LONG refs = DropReference();
  if (refs != 0) return static_cast<ULONG>(refs);
  // The table entry goes before the object is deleted, because ReadObjRef follows that pointer
  // under the connection's lock.
  connection_->ForgetProxyManager(oid_, this);
  for (const auto& entry : entries_) connection_->QueueRelease(entry.ipid, entry.remoteRefs);
  delete this;
  return 0;
}

void CProxyManager::AddInterface(REFIID iid, ULONGLONG ipid, DWORD refs) {
  AddEntry(iid, ipid, refs, [ipid](CInterfaceProxyBase& proxy) { proxy.ipid = ipid; });
}

ULONGLONG CProxyManager::AnyIpid() {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.empty() ? 0 : entries_.front().ipid;
}

HRESULT CProxyManager::TakeReferenceToHandOn(ULONGLONG* ipid) {
  std::unique_lock<std::mutex> guard(lock_);
  if (entries_.empty()) return E_UNEXPECTED;
  *ipid = entries_.front().ipid;
  if (entries_.front().remoteRefs < 2) {
    // RemoteAddRef waits for the peer, so the lock is dropped meanwhile. With 1 reference left, 5
    // more make 6; one travels and 5 stay.
    guard.unlock();
    const HRESULT hr = connection_->RemoteAddRef(*ipid, kReferenceBatch);
    if (FAILED(hr)) return hr;
    guard.lock();
    entries_.front().remoteRefs += kReferenceBatch;
  }
  --entries_.front().remoteRefs;
  return S_OK;
}

bool CProxyManager::Connected() { return !connection_->IsClosed(); }

HRESULT CProxyManager::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (SUCCEEDED(FindLocal(riid, ppv))) return S_OK;
  if (FindInterfaceDescription(riid) == nullptr) return E_NOINTERFACE;
  return connection_->RemoteQueryInterface(AnyIpid(), riid, ppv);
}

HRESULT InvokeRemote(CInterfaceProxyBase* proxy, DWORD method, CRpcWriter& request, std::vector<BYTE>& reply) {
  return ProxyConnection(proxy)->Call(proxy->ipid, method, request, reply);
}

CRpcConnection* ProxyConnection(CInterfaceProxyBase* proxy) {
  return static_cast<CProxyManager*>(proxy->manager)->Connection();
}

}  // namespace platform::rpc
