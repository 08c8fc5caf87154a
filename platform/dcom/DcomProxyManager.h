#pragma once
// The identity in this process of an object of another DCOM process: one per (exporter, object
// id), owning an interface proxy per interface asked for (from the interface descriptions, each
// sending through this manager as its channel). Interfaces not yet held are asked for with
// RemQueryInterface; the remote references go back with RemRelease when the last local one goes.
// Calls of the interfaces registered as one-way are queued on the exporter instead of waited for.

#include <functional>
#include <memory>

#include "platform/dcom/DcomChannel.h"
#include "platform/dcom/DcomOxid.h"
#include "platform/dcom/ObjRefContext.h"
#include "platform/rpc/ProxyIdentity.h"

namespace platform::dcom {

// Which interfaces are one-way and which of their methods is a data change (~0u: none).
using OneWayLookup = std::function<bool(REFIID iid, DWORD* dataChangeMethod)>;

class CDcomProxyManager final : public rpc::CProxyIdentity<GUID>, public IDcomChannel {
 public:
  CDcomProxyManager(std::shared_ptr<CDcomOxid> oxid, ULONGLONG oid, std::shared_ptr<CObjRefContext> objrefs,
                    OneWayLookup oneWay);
  CDcomProxyManager(const CDcomProxyManager&) = delete;
  CDcomProxyManager& operator=(const CDcomProxyManager&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE Release() override;

  // Takes refs remote references on ipid (interface iid).
  void AddInterface(REFIID iid, const GUID& ipid, DWORD refs);

  HRESULT Call(const rpc::CInterfaceProxyBase& proxy, DWORD method, CNdrWriter& request, SNdrReply* reply) override;
  CObjRefContext* ObjRefs() override { return objrefs_.get(); }
  bool Connected() override { return !oxid_->Dead(); }

 private:
  ~CDcomProxyManager() override;

  const std::shared_ptr<CDcomOxid> oxid_;
  const ULONGLONG oid_;
  const std::shared_ptr<CObjRefContext> objrefs_;
  const OneWayLookup oneWay_;
};

}  // namespace platform::dcom
