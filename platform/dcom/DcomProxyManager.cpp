/*
 * Stands in locally for one remote object, handing out interface proxies and sending their calls
 * through the shared exporter. QueryInterface tries the proxies already held before it asks the
 * remote side, and Call finds the proxy's IPID and either queues the request or waits for its
 * answer.
 */
#include "platform/dcom/DcomProxyManager.h"

#include <algorithm>

namespace platform::dcom {

CDcomProxyManager::CDcomProxyManager(std::shared_ptr<CDcomOxid> oxid, ULONGLONG oid,
                                     std::shared_ptr<CObjRefContext> objrefs, OneWayLookup oneWay)
    : oxid_(std::move(oxid)), oid_(oid), objrefs_(objrefs), oneWay_(std::move(oneWay)) {}

CDcomProxyManager::~CDcomProxyManager() = default;

ULONG CDcomProxyManager::Release() {
  const LONG refs = DropReference();
  if (refs != 0) return static_cast<ULONG>(refs);
  // Leaves the exporter's map before the delete, so FindManager cannot reach freed memory. The
  // remote references are then queued for release, which spares the caller a wait for the peer.
  oxid_->ForgetManager(oid_, this);
  for (const auto& entry : entries_) oxid_->RemRelease(entry.ipid, entry.remoteRefs);
  delete this;
  return 0;
}

void CDcomProxyManager::AddInterface(REFIID iid, const GUID& ipid, DWORD refs) {
  AddEntry(iid, ipid, refs, [this](rpc::CInterfaceProxyBase& proxy) { proxy.channel = this; });
}

HRESULT CDcomProxyManager::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (SUCCEEDED(FindLocal(riid, ppv))) return S_OK;
  if (rpc::FindInterfaceDescription(riid) == nullptr) return E_NOINTERFACE;
  GUID known{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.empty()) return E_UNEXPECTED;
    // Any IPID of the object will do to ask for another interface, so the first is used. It is
    // copied so that lock_ is not held during the remote call.
    known = entries_.front().ipid;
  }
  SStdObjRef std;
  const HRESULT hr = oxid_->RemQueryInterface(known, riid, &std);
  if (FAILED(hr)) return hr;
  // An answer naming another object must not join this identity; the references it brought are
  // given back.
  if (std.oxid != oxid_->Endpoint().oxid || std.oid != oid_) {
    oxid_->RemRelease(std.ipid, std.publicRefs);
    return RPC_E_INVALID_DATA;
  }
  AddInterface(riid, std.ipid, std.publicRefs);
  return FindLocal(riid, ppv);
}

HRESULT CDcomProxyManager::Call(const rpc::CInterfaceProxyBase& proxy, DWORD method, CNdrWriter& request,
                                SNdrReply* reply) {
  GUID ipid{};
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&proxy](const auto& entry) { return entry.proxy.get() == &proxy; });
    if (found == entries_.end()) return E_UNEXPECTED;
    ipid = found->ipid;
  }
  // Opnums 0 to 2 belong to IUnknown, so method 0 becomes opnum 3.
  const WORD opnum = static_cast<WORD>(method + 3);
  DWORD dataChange = ~0u;
  if (oneWay_ && oneWay_(proxy.Iid(), &dataChange)) {
    // A lookup that leaves dataChange at ~0u matches no real method, so none of that interface's
    // calls may be dropped. kCallQueued tells the proxy that reply was not filled.
    const HRESULT hr = oxid_->Queue(proxy.Iid(), opnum, ipid, request.Bytes(), method == dataChange);
    return FAILED(hr) ? hr : kCallQueued;
  }
  return oxid_->Call(proxy.Iid(), opnum, ipid, request.Bytes(), reply);
}

}  // namespace platform::dcom
