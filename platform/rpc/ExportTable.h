#pragma once
// The process's exported objects, named as DCOM names them: one exporter id for the process, an
// object id per exported object (by its IUnknown identity) and an interface-pointer id per
// exported interface of it. Each peer's references are counted per interface pointer; the table
// holds one reference on an interface while any peer holds one, and a peer can reach only what
// it holds.

#include <map>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"

namespace platform::rpc {

class CExportTable {
 public:
  static CExportTable& Instance();

  ULONGLONG ExporterId() const { return exporterId_; }

  // Hands one reference on object's interface iid to peer.
  HRESULT Export(IUnknown* object, REFIID iid, ULONGLONG peer, ULONGLONG* oid, ULONGLONG* ipid);
  // The interface of ipid, when peer holds a reference on it; RPC_E_DISCONNECTED otherwise.
  HRESULT Find(ULONGLONG ipid, ULONGLONG peer, CComPtr<IUnknown>& itf, IID& iid, CComPtr<IUnknown>& identity);
  // More references for a peer that holds one already (it hands them on); RPC_E_DISCONNECTED otherwise.
  HRESULT AddRef(ULONGLONG peer, ULONGLONG ipid, DWORD refs);
  // A peer can give back at most what it holds.
  void Release(ULONGLONG peer, ULONGLONG ipid, DWORD refs);
  // Every reference of a peer that has gone.
  void DropPeer(ULONGLONG peer);
  // Every reference a peer holds on the interfaces of one object (a remote client stopped pinging it).
  void DropPeerObject(ULONGLONG peer, ULONGLONG oid);
  // Every reference of every peer on the object.
  void Disconnect(IUnknown* identity);
  // References peers hold on the object's interfaces (for tests and diagnostics).
  DWORD RemoteReferences(IUnknown* identity);

 private:
  CExportTable();
  struct SInterface {
    ULONGLONG oid;
    IID iid;
    CComPtr<IUnknown> itf;
    std::map<ULONGLONG, DWORD> refsByPeer;
  };
  struct SObject {
    ULONGLONG oid;
    CComPtr<IUnknown> identity;
    std::vector<ULONGLONG> ipids;
  };
  // Drops an interface pointer id (lock held); what it held goes to dropped.
  void Remove(ULONGLONG ipid, std::vector<CComPtr<IUnknown>>& dropped);

  const ULONGLONG exporterId_;
  std::mutex lock_;
  ULONGLONG lastId_ = 1;  // 1 is every process's remote-unknown object
  std::map<ULONGLONG, SInterface> interfaces_;
  std::map<IUnknown*, SObject> objects_;
};

}  // namespace platform::rpc
