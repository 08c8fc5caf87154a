#pragma once
// The identity of a remote object in this process: one per (connection, object id), so that the
// same object always comes back as the same IUnknown. It owns an interface proxy per interface
// asked for, counts references locally and gives the remote references back, batched and one-way,
// when the last local one goes.

#include <memory>

#include "platform/rpc/ProxyIdentity.h"

namespace platform::rpc {

class CRpcConnection;

class CProxyManager final : public CProxyIdentity<ULONGLONG> {
 public:
  CProxyManager(std::shared_ptr<CRpcConnection> connection, ULONGLONG oid);
  CProxyManager(const CProxyManager&) = delete;
  CProxyManager& operator=(const CProxyManager&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE Release() override;

  // Takes refs remote references on ipid (iid) received from the peer.
  void AddInterface(REFIID iid, ULONGLONG ipid, DWORD refs);
  // An interface pointer id of the object, to name it to its owner.
  ULONGLONG AnyIpid();
  // One remote reference handed on with the object when it goes back to its owner; more are
  // asked for first when this proxy would be left without one.
  HRESULT TakeReferenceToHandOn(ULONGLONG* ipid);
  CRpcConnection* Connection() const { return connection_.get(); }
  bool Connected() override;

 private:
  ~CProxyManager();
  // References asked for at a time when a proxy hands its own on.
  static constexpr DWORD kReferenceBatch = 5;

  const std::shared_ptr<CRpcConnection> connection_;
  const ULONGLONG oid_;
};

}  // namespace platform::rpc
