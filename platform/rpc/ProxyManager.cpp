#include "platform/rpc/ProxyManager.h"

#include "platform/rpc/RpcConnection.h"

namespace platform::rpc {

CProxyManager::CProxyManager(std::shared_ptr<CRpcConnection> connection, ULONGLONG oid)
    : connection_(std::move(connection)), oid_(oid) {}

CProxyManager::~CProxyManager() = default;

ULONG CProxyManager::AddRef() { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_acq_rel) + 1); }

bool CProxyManager::TryAddRef() {
  LONG refs = refs_.load(std::memory_order_acquire);
  do {
    if (refs == 0) return false;
  } while (!refs_.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel));
  return true;
}

ULONG CProxyManager::Release() {
  const LONG refs = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (refs != 0) return static_cast<ULONG>(refs);
  connection_->ForgetProxyManager(oid_, this);
  for (const SEntry& entry : entries_) connection_->QueueRelease(entry.ipid, entry.remoteRefs);
  delete this;
  return 0;
}

void CProxyManager::AddInterface(REFIID iid, ULONGLONG ipid, DWORD refs) {
  std::lock_guard<std::mutex> guard(lock_);
  for (SEntry& entry : entries_) {
    if (entry.ipid == ipid) {
      entry.remoteRefs += refs;
      return;
    }
  }
  SEntry entry{iid, ipid, refs, nullptr};
  if (const CInterfaceDescription* description = FindInterfaceDescription(iid); description != nullptr) {
    entry.proxy.reset(description->createProxy());
    if (entry.proxy) {
      entry.proxy->manager = this;
      entry.proxy->ipid = ipid;
      entry.proxy->SetIid(description->iid);
    }
  }
  entries_.push_back(std::move(entry));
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
    guard.unlock();
    const HRESULT hr = connection_->RemoteAddRef(*ipid, kReferenceBatch);
    if (FAILED(hr)) return hr;
    guard.lock();
    entries_.front().remoteRefs += kReferenceBatch;
  }
  --entries_.front().remoteRefs;
  return S_OK;
}

HRESULT CProxyManager::FindLocal(REFIID iid, void** ppv) {
  if (IsEqualIID(iid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  std::lock_guard<std::mutex> guard(lock_);
  for (const SEntry& entry : entries_) {
    if (entry.proxy && IsEqualIID(entry.proxy->Iid(), iid)) {
      *ppv = entry.proxy->Interface();
      AddRef();
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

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
