#include "platform/dcom/DcomObjectServices.h"

#include <algorithm>
#include <cstring>

#include "platform/com/connectionpoint.h"
#include "platform/com/dataobject.h"
#include "platform/dcom/DcomCaller.h"
#include "platform/dcom/DcomRemoteObjects.h"
#include "platform/dcom/IDcomExporter.h"
#include "platform/dcom/Orpc.h"
#include "platform/kernel/sync.h"
#include "platform/rpc/ExportTable.h"
#include "platform/rpc/InterfaceDescription.h"
#include "platform/rpc/WireLimits.h"

namespace platform::dcom {

namespace {

using platform::rpc::CExportTable;

constexpr DWORD kFaultDisconnected = static_cast<DWORD>(RPC_E_DISCONNECTED);
constexpr DWORD kMaxRefs = 1u << 20;
constexpr DWORD kLockServerMethod = 1;  // IClassFactory::LockServer

// The exporter stays between local processes.
bool TravelsOverDcom(REFIID iid) { return !IsEqualIID(iid, IID_IDcomExporter); }

}  // namespace

// Interface pointers of one call: exported to, and looked up for, the calling client.
class CDcomObjectServices::CCallObjRefs : public CObjRefContext {
 public:
  CCallObjRefs(CDcomObjectServices& services, std::string peer, ULONGLONG peerId, const SDcomCaller& caller)
      : services_(services), peer_(std::move(peer)), peerId_(peerId), caller_(caller) {}

  HRESULT Marshal(IUnknown* object, REFIID iid, std::vector<BYTE>* objref) override {
    SStdObjRef std;
    const HRESULT hr = services_.ExportFor(peer_, object, iid, &std);
    if (FAILED(hr)) return hr;
    *objref = StandardObjRef(
        iid, std, DualStringArray(EndpointAddresses(caller_.localAddress, services_.settings_.resolverPort)));
    return S_OK;
  }

  // A client's own objects become proxies that call it back; one refused arrives as null and the
  // call answers CONNECT_E_CANNOTCONNECT if it fails for it. One of this process's own objects
  // comes back as itself, with the reference that came with it given back.
  bool Unmarshal(Bytes bytes, REFIID iid, void** object) override {
    *object = nullptr;
    SObjRef objref;
    if (!ParseObjRef(bytes, &objref) || objref.flags != kObjRefStandard) return false;
    ULONGLONG oxid = 0;
    ULONGLONG ipid = 0;
    if (objref.std.oxid != services_.Oxid()) {
      if (FAILED(CDcomRemoteObjects::Instance().Unmarshal(objref, iid, caller_.address, caller_.authLevel, object))) refused = true;
      return true;
    }
    if (!SplitIpid(objref.std.ipid, &oxid, &ipid) || oxid != services_.Oxid()) return true;
    CComPtr<IUnknown> itf;
    CComPtr<IUnknown> identity;
    IID known = IID_NULL;
    if (FAILED(CExportTable::Instance().Find(ipid, peerId_, itf, known, identity))) return true;
    identity->QueryInterface(iid, object);
    if (objref.std.publicRefs != 0)
      CExportTable::Instance().Release(peerId_, ipid, std::min(objref.std.publicRefs, kMaxRefs));
    return true;
  }

 private:
  CDcomObjectServices& services_;
  const std::string peer_;
  const ULONGLONG peerId_;
  const SDcomCaller& caller_;

 public:
  bool refused = false;
};

CDcomObjectServices::CDcomObjectServices(SSettings settings) : settings_(std::move(settings)) {}

ULONGLONG CDcomObjectServices::Oxid() const { return CExportTable::Instance().ExporterId(); }

ULONGLONG CDcomObjectServices::PeerId(const std::string& peer) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = peers_.find(peer);
  if (found == peers_.end()) found = peers_.emplace(peer, ++lastPeer_).first;
  return found->second;
}

ULONGLONG CDcomObjectServices::Now() const { return settings_.clock ? settings_.clock() : GetTickCount64(); }

void CDcomObjectServices::LifeSign(ULONGLONG peer, ULONGLONG oid) {
  const ULONGLONG now = Now();
  std::lock_guard<std::mutex> guard(lock_);
  lifeSigns_[{peer, oid}] = now;
}

HRESULT CDcomObjectServices::ExportFor(const std::string& peer, IUnknown* object, REFIID iid, SStdObjRef* std) {
  if (object == nullptr) return E_POINTER;
  if (!TravelsOverDcom(iid)) return E_NOINTERFACE;
  const ULONGLONG peerId = PeerId(peer);
  ULONGLONG oid = 0;
  ULONGLONG ipid = 0;
  const HRESULT hr = CExportTable::Instance().Export(object, iid, peerId, &oid, &ipid);
  if (FAILED(hr)) return hr;
  LifeSign(peerId, oid);
  *std = SStdObjRef{0, 1, Oxid(), oid, MakeIpid(Oxid(), ipid)};
  return S_OK;
}

void CDcomObjectServices::Ping(const std::string& peer, const std::vector<ULONGLONG>& oids) {
  const ULONGLONG peerId = PeerId(peer);
  for (ULONGLONG oid : oids) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (lifeSigns_.count({peerId, oid}) == 0) continue;  // only what the client was given
    }
    LifeSign(peerId, oid);
  }
}

void CDcomObjectServices::Sweep() {
  const ULONGLONG now = Now();
  std::vector<std::pair<ULONGLONG, ULONGLONG>> expired;
  std::vector<CComPtr<IClassFactory>> unlocked;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const ULONGLONG limit = static_cast<ULONGLONG>(settings_.pingPeriodMs) * kMissedPings;
    for (auto sign = lifeSigns_.begin(); sign != lifeSigns_.end();) {
      if (now - sign->second >= limit) {
        expired.push_back(sign->first);
        sign = lifeSigns_.erase(sign);
      } else {
        ++sign;
      }
    }
    for (auto locks = serverLocks_.begin(); locks != serverLocks_.end();) {
      const auto held = lifeSigns_.lower_bound({locks->first, 0});
      if (held != lifeSigns_.end() && held->first.first == locks->first) {
        ++locks;
        continue;
      }
      unlocked.insert(unlocked.end(), locks->second.begin(), locks->second.end());
      locks = serverLocks_.erase(locks);
    }
  }
  for (const auto& [peer, oid] : expired) CExportTable::Instance().DropPeerObject(peer, oid);
  for (const auto& factory : unlocked) factory->LockServer(FALSE);
}

// A lock is the client's own: it can give back only what it took, and what it keeps goes with it.
HRESULT CDcomObjectServices::LockServer(ULONGLONG peer, IUnknown* identity, bool lock) {
  CComPtr<IClassFactory> factory;
  if (FAILED(identity->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return E_NOINTERFACE;
  if (lock) {
    const HRESULT hr = factory->LockServer(TRUE);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(lock_);
    serverLocks_[peer].push_back(factory);
    return S_OK;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = serverLocks_.find(peer);
    if (found == serverLocks_.end()) return E_UNEXPECTED;
    auto held = std::find_if(found->second.begin(), found->second.end(),
                             [&factory](const CComPtr<IClassFactory>& taken) { return taken.p == factory.p; });
    if (held == found->second.end()) return E_UNEXPECTED;
    found->second.erase(held);
    if (found->second.empty()) serverLocks_.erase(found);
  }
  return factory->LockServer(FALSE);
}

std::size_t CDcomObjectServices::PingedObjects() {
  std::lock_guard<std::mutex> guard(lock_);
  return lifeSigns_.size();
}

bool CDcomObjectServices::Serves(const SSyntax& abstractSyntax) {
  if (abstractSyntax.uuid == IID_IRemUnknown || abstractSyntax.uuid == IID_IRemUnknown2) return true;
  return TravelsOverDcom(abstractSyntax.uuid) && platform::rpc::FindInterfaceDescription(abstractSyntax.uuid) != nullptr;
}

bool CDcomObjectServices::Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) {
  ULONGLONG oxid = 0;
  ULONGLONG ipid = 0;
  if (call.object == nullptr || !SplitIpid(*call.object, &oxid, &ipid) || oxid != Oxid()) {
    *fault = kFaultDisconnected;
    return true;
  }
  if (!ReadOrpcThis(in)) return false;
  const std::string peer = CallerKey(*call.caller);
  const ULONGLONG peerId = PeerId(peer);
  CCallObjRefs objrefs(*this, peer, peerId, *call.caller);
  in.objrefs = &objrefs;
  out.objrefs = &objrefs;
  if (ipid == platform::rpc::kRemUnknownIpid) return RemUnknown(call, peerId, objrefs, in, out);
  CComPtr<IUnknown> itf;
  CComPtr<IUnknown> identity;
  IID iid = IID_NULL;
  if (FAILED(CExportTable::Instance().Find(ipid, peerId, itf, iid, identity))) {
    *fault = kFaultDisconnected;
    return true;
  }
  // Clients may call another interface of the object through an IPID they hold: the object is
  // what they were given, the interface what they bound.
  if (!IsEqualIID(iid, call.interfaceSyntax->uuid)) {
    CComPtr<IUnknown> other;
    if (!TravelsOverDcom(call.interfaceSyntax->uuid) ||
        FAILED(identity->QueryInterface(call.interfaceSyntax->uuid, reinterpret_cast<void**>(&other)))) {
      *fault = kFaultUnknownInterface;
      return true;
    }
    itf = other;
    iid = call.interfaceSyntax->uuid;
  }
  const platform::rpc::CInterfaceDescription* description = platform::rpc::FindInterfaceDescription(iid);
  if (description == nullptr) {
    *fault = kFaultUnknownInterface;
    return true;
  }
  if (call.opnum < 3 || call.opnum - 3u >= description->methodCount) {
    *fault = kFaultOperationRange;
    return true;
  }
  const DWORD method = call.opnum - 3u;
  WriteOrpcThat(out);
  if (IsEqualIID(iid, IID_IClassFactory) && method == kLockServerMethod) {
    LONG lock = 0;
    if (!in.Get(lock)) return false;
    out.Put<HRESULT>(LockServer(peerId, identity, lock != FALSE));
    return true;
  }
  CDcomCallerScope scope(call.caller);
  if (!description->ndrStubs[method](itf.p, in, out)) return false;
  // A call that failed for want of a client's object it could not reach says so.
  HRESULT answered = S_OK;
  if (objrefs.refused && out.Bytes().size() >= sizeof(HRESULT)) {
    std::memcpy(&answered, out.Bytes().data() + out.Bytes().size() - sizeof(HRESULT), sizeof(HRESULT));
    if (FAILED(answered)) {
      answered = CONNECT_E_CANNOTCONNECT;
      std::memcpy(out.Bytes().data() + out.Bytes().size() - sizeof(HRESULT), &answered, sizeof(HRESULT));
    }
  }
  return true;
}

bool CDcomObjectServices::RemUnknown(const SDcomCall& call, ULONGLONG peer, CCallObjRefs& objrefs, CNdrReader& in,
                                     CNdrWriter& out) {
  CExportTable& table = CExportTable::Instance();
  switch (call.opnum) {
    case kRemQueryInterface:
    case kRemQueryInterface2: {
      GUID target{};
      DWORD refs = 1;
      WORD count = 0;
      DWORD conformance = 0;
      if (!in.GetGuid(target) || (call.opnum == kRemQueryInterface && !in.Get(refs)) || !in.Get(count) ||
          !in.GetCount(conformance, 16) || conformance != count)
        return in.Fail();
      std::vector<IID> iids(count);
      for (IID& iid : iids) {
        if (!in.GetGuid(iid)) return false;
      }
      ULONGLONG oxid = 0;
      ULONGLONG ipid = 0;
      CComPtr<IUnknown> itf;
      CComPtr<IUnknown> identity;
      IID known = IID_NULL;
      HRESULT found = SplitIpid(target, &oxid, &ipid) && oxid == Oxid()
                          ? table.Find(ipid, peer, itf, known, identity)
                          : RPC_E_DISCONNECTED;
      WriteOrpcThat(out);
      std::vector<HRESULT> results(count, found);
      std::vector<SStdObjRef> objects(count);
      std::vector<std::vector<BYTE>> pointers(count);
      CDcomCallerScope scope(call.caller);
      for (WORD i = 0; i < count && SUCCEEDED(found); ++i) {
        if (call.opnum == kRemQueryInterface) {
          results[i] = ExportFor(CallerKey(*call.caller), identity, iids[i], &objects[i]);
          ULONGLONG exported = 0;
          SplitIpid(objects[i].ipid, &oxid, &exported);
          if (SUCCEEDED(results[i]) && refs > 1)
            table.AddRef(peer, exported, std::min(refs, kMaxRefs) - 1), objects[i].publicRefs = refs;
        } else {
          results[i] = objrefs.Marshal(identity, iids[i], &pointers[i]);
        }
      }
      if (call.opnum == kRemQueryInterface) {
        out.PutPointer(SUCCEEDED(found), [&] {
          out.Put<DWORD>(count);
          for (WORD i = 0; i < count; ++i) {
            out.Align(8);
            out.Put<HRESULT>(results[i]);
            WriteStdObjRef(out, SUCCEEDED(results[i]) ? objects[i] : SStdObjRef{});
          }
        });
        out.FlushDeferred();
      } else {
        out.Put<DWORD>(count);
        for (HRESULT result : results) out.Put<HRESULT>(result);
        out.Put<DWORD>(count);
        for (WORD i = 0; i < count; ++i) {
          const std::vector<BYTE>& bytes = pointers[i];
          out.PutPointer(SUCCEEDED(results[i]), [&out, &bytes] { WriteInterfaceBytes(out, bytes); });
        }
        out.FlushDeferred();
      }
      out.Put<HRESULT>(found);
      return true;
    }
    case kRemAddRef:
    case kRemRelease: {
      WORD count = 0;
      DWORD conformance = 0;
      if (!in.Get(count) || !in.GetCount(conformance, 24) || conformance != count) return in.Fail();
      std::vector<HRESULT> results(count, S_OK);
      for (WORD i = 0; i < count; ++i) {
        GUID target{};
        DWORD publicRefs = 0;
        DWORD privateRefs = 0;
        if (!in.GetGuid(target) || !in.Get(publicRefs) || !in.Get(privateRefs)) return false;
        ULONGLONG oxid = 0;
        ULONGLONG ipid = 0;
        const DWORD refs = std::min(publicRefs + privateRefs, kMaxRefs);
        if (!SplitIpid(target, &oxid, &ipid) || oxid != Oxid() || refs == 0) {
          results[i] = E_INVALIDARG;
        } else if (call.opnum == kRemAddRef) {
          results[i] = table.AddRef(peer, ipid, refs);
        } else {
          table.Release(peer, ipid, refs);
        }
      }
      WriteOrpcThat(out);
      if (call.opnum == kRemAddRef) {
        out.Put<DWORD>(count);
        for (HRESULT result : results) out.Put<HRESULT>(result);
      }
      out.Put<HRESULT>(S_OK);
      return true;
    }
    default:
      out.Bytes().clear();
      return in.Fail();
  }
}

}  // namespace platform::dcom
