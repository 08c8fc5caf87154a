#pragma once
// What the identities of remote objects share, over either transport: a reference count that
// cannot come back once it has fallen to 0 (a lookup racing the last Release), and the interface
// proxies already held, found without a call.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rpc/InterfaceDescription.h"

namespace platform::rpc {

template <class Ipid>
struct SProxyEntry {
  IID iid;
  Ipid ipid;
  DWORD remoteRefs;
  std::unique_ptr<CInterfaceProxyBase> proxy;  // null for IUnknown and undescribed interfaces
};

template <class Ipid>
class CProxyIdentity : public IUnknown {
 public:
  // Whether calls can still reach the object: false once its transport has lost the peer.
  virtual bool Connected() = 0;

  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_acq_rel) + 1);
  }
  // A reference that can no longer reach an identity whose count already fell to 0.
  bool TryAddRef() {
    LONG refs = refs_.load(std::memory_order_acquire);
    do {
      if (refs == 0) return false;
    } while (!refs_.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel));
    return true;
  }

 protected:
  // The count after a Release; at 0 the caller gives the remote references back and deletes.
  LONG DropReference() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  HRESULT FindLocal(REFIID iid, void** ppv) {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (const SProxyEntry<Ipid>& entry : entries_) {
      if (entry.proxy && IsEqualIID(entry.proxy->Iid(), iid)) {
        *ppv = entry.proxy->Interface();
        AddRef();
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

  // An entry for refs more references on ipid (interface iid), with its proxy made on first use.
  template <class Setup>
  void AddEntry(REFIID iid, const Ipid& ipid, DWORD refs, Setup setup) {
    std::lock_guard<std::mutex> guard(lock_);
    for (SProxyEntry<Ipid>& entry : entries_) {
      if (entry.ipid == ipid) {
        entry.remoteRefs += refs;
        return;
      }
    }
    SProxyEntry<Ipid> entry{iid, ipid, refs, nullptr};
    if (const CInterfaceDescription* description = FindInterfaceDescription(iid); description != nullptr) {
      entry.proxy.reset(description->createProxy());
      if (entry.proxy) {
        entry.proxy->manager = this;
        entry.proxy->SetIid(description->iid);
        setup(*entry.proxy);
      }
    }
    entries_.push_back(std::move(entry));
  }

  std::atomic<LONG> refs_{1};
  std::mutex lock_;
  std::vector<SProxyEntry<Ipid>> entries_;
};

}  // namespace platform::rpc
