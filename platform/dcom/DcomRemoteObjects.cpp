/*
 * Turns references to objects in other processes into local proxies and keeps both alive while
 * they are in use. Unmarshal has Resolve find or create the one CDcomOxid for the reference's
 * OXID, then attaches a proxy manager for its OID and queries it for the wanted interface.
 * CObjRefs does the same for references nested in calls to that exporter, and exports local
 * objects the other way. Sweep must run periodically to ping resolvers and drop exporters no
 * longer needed. The maps and settings are guarded by lock_, which is released before connecting,
 * resolving, pinging or closing.
 */
#include "platform/dcom/DcomRemoteObjects.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/com/dataobject.h"
#include "platform/dcom/DcomObjectServices.h"
#include "platform/dcom/DcomProxyManager.h"
#include "platform/dcom/ObjectResolver.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/text.h"
#include "platform/trace/TraceSink.h"

namespace platform::dcom {

namespace {

constexpr WORD kAuthnNone = 0;
constexpr DWORD kAdviseSinkOnDataChange = 0;

// Strips the seven characters "::ffff:" from an IPv4-mapped address, so that an IPv4 peer compares
// equal whether it was seen on an IPv4 or an IPv6 socket. The dot is required because a mapped
// address written wholly in hexadecimal would not leave a dotted IPv4 address behind.
std::string Normalised(const std::string& address) {
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) return address.substr(7);
  return address;
}

// inet_pton does no name lookup, so a host name yields false here and is never resolved on behalf
// of a peer.
bool IsNumeric(const std::string& address) {
  BYTE bytes[16];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

void TraceRefusal(const std::string& fromAddress, const std::string& why) {
  platform::trace::TraceSink::Instance().Write({}, "DCOM object reference from " + fromAddress + " refused: " + why);
}

// Filled field by field while the answer is read, so its contents count only when ResolveOxid2
// returned S_OK.
struct SResolved {
  SDualStringArray bindings;
  GUID remUnknown{};
  DWORD authnHint = 0;
};

// ResolveOxid2 on a resolver: the exporter's bindings, its remote unknown and the level it asks for.
HRESULT ResolveOxid2(CDcomClientConnection& resolver, ULONGLONG oxid, SResolved* resolved) {
  CNdrWriter request;
  request.Put<ULONGLONG>(oxid);
  // The requested protocol sequences: their count, then the array's own NDR element count, then
  // the single element. The two counts have to agree.
  request.Put<WORD>(1);
  request.Put<DWORD>(1);
  request.Put<WORD>(kTowerTcp);
  SNdrReply reply;
  const HRESULT hr =
      resolver.Call(kObjectExporterSyntax.uuid, CObjectResolver::kResolveOxid2, nullptr, request.Bytes(), &reply);
  if (FAILED(hr)) return hr;
  CNdrReader reader(reply.bytes.data(), reply.bytes.size(), reply.bigEndian);
  bool present = false;
  WORD major = 0;
  WORD minor = 0;
  DWORD status = 0;
  // The short-circuit chain reads the fields in wire order. With a null bindings pointer no array
  // follows, but the other fields still do and must be read to reach the status.
  if (!reader.GetPointer(present) || (present && !ReadDualStringArray(reader, &resolved->bindings)) ||
      !reader.GetGuid(resolved->remUnknown) || !reader.Get(resolved->authnHint) || !reader.Get(major) ||
      !reader.Get(minor) || !reader.Get(status))
    return RPC_E_INVALID_DATA;
  // The status is a Win32 error code; 5, for example, becomes 0x80070005.
  if (status != 0) return HRESULT_FROM_WIN32(static_cast<LONG>(status));
  // Success without bindings leaves nowhere to connect, so it counts as invalid data.
  return present ? S_OK : RPC_E_INVALID_DATA;
}

}  // namespace

// Interface pointers in calls to and answers from one exporter.
class CDcomRemoteObjects::CObjRefs : public CObjRefContext {
 public:
  CObjRefs(CDcomRemoteObjects& owner, std::string address, BYTE level)
      : owner_(owner), address_(std::move(address)), level_(level) {}

  // Exports a local object so that the exporter can call it back. The exporter settings are copied
  // together under lock_ and used after it is released, so a concurrent SetLocalExporter cannot
  // mix old and new values. Without a local exporter the result is E_NOTIMPL.
  HRESULT Marshal(IUnknown* object, REFIID iid, std::vector<BYTE>* objref) override {
    std::shared_ptr<CDcomObjectServices> services;
    std::string peer;
    SDualStringArray bindings;
    {
      std::lock_guard<std::mutex> guard(owner_.lock_);
      services = owner_.localServices_;
      peer = owner_.exportPeer_;
      bindings = owner_.localBindings_;
    }
    if (!services) return E_NOTIMPL;
    SStdObjRef std;
    const HRESULT hr = services->ExportFor(peer, object, iid, &std);
    if (FAILED(hr)) return hr;
    *objref = StandardObjRef(iid, std, bindings);
    return S_OK;
  }

  // False means only that the bytes are no standard OBJREF. A well-formed reference that cannot be
  // resolved gives true with a null object, because the result of the owner's Unmarshal is not
  // passed on.
  bool Unmarshal(Bytes bytes, REFIID iid, void** object) override {
    *object = nullptr;
    SObjRef objref;
    if (!ParseObjRef(bytes, &objref) || objref.flags != kObjRefStandard) return false;
    // The exporter's own address and level stand for the sender, so a nested reference is judged
    // by the same rules as one that arrived in a call.
    owner_.Unmarshal(objref, iid, address_, level_, object);
    return true;
  }

 private:
  CDcomRemoteObjects& owner_;
  const std::string address_;
  const BYTE level_;  // what this process calls the exporter at
};

CDcomRemoteObjects& CDcomRemoteObjects::Instance() {
  // Allocated once and never deleted, so the raw references and this-pointers held by CObjRefs and
  // the proxy managers stay valid through process exit.
  static CDcomRemoteObjects* instance = new CDcomRemoteObjects();
  return *instance;
}

// The platform's own callback interface; the runtime registers its own.
CDcomRemoteObjects::CDcomRemoteObjects() { oneWay_[IID_IAdviseSink] = kAdviseSinkOnDataChange; }

// An exporter already known keeps the account, timeout and queue bound copied into its endpoint.
// New callback addresses apply to it at once, since Resolve checks Allowed for known exporters
// too.
void CDcomRemoteObjects::Configure(SRemoteObjectSettings settings) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_ = std::move(settings);
}

// A second registration of the same interface replaces the first.
void CDcomRemoteObjects::RegisterOneWay(REFIID iid, DWORD dataChangeMethod) {
  std::lock_guard<std::mutex> guard(lock_);
  oneWay_[iid] = dataChangeMethod;
}

void CDcomRemoteObjects::SetLocalExporter(std::shared_ptr<CDcomObjectServices> services, std::string exportPeer,
                                          SDualStringArray resolverBindings) {
  std::lock_guard<std::mutex> guard(lock_);
  localServices_ = std::move(services);
  exportPeer_ = std::move(exportPeer);
  localBindings_ = std::move(resolverBindings);
}

// Proxy managers ask this through the callback given to them in Unmarshal. When the answer is
// false, *dataChangeMethod is left untouched.
bool CDcomRemoteObjects::OneWay(REFIID iid, DWORD* dataChangeMethod) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = oneWay_.find(iid);
  if (found == oneWay_.end()) return false;
  *dataChangeMethod = found->second;
  return true;
}

// Takes lock_, which is not recursive, so callers must not hold it. Once prefixes are configured,
// fromAddress no longer matters.
bool CDcomRemoteObjects::Allowed(const std::string& address, const std::string& fromAddress) {
  const std::string called = Normalised(address);
  std::lock_guard<std::mutex> guard(lock_);
  if (settings_.callbackAddresses.empty()) return called == Normalised(fromAddress);
  // Prefixes are compared as text: "10.1." matches an address starting with exactly those
  // characters, but not one starting with "10.10.". An empty prefix is skipped because it would
  // match every address.
  return std::any_of(settings_.callbackAddresses.begin(), settings_.callbackAddresses.end(),
                     [&called](const std::string& prefix) { return !prefix.empty() && called.rfind(prefix, 0) == 0; });
}

// The shared pointer keeps the exporter alive even if a sweep forgets it meanwhile. It may already
// be dead, which the caller has to check.
std::shared_ptr<CDcomOxid> CDcomRemoteObjects::FindOxid(ULONGLONG oxid) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = oxids_.find(oxid);
  return found == oxids_.end() ? nullptr : found->second;
}

// Reuses a live exporter, or asks the resolvers named in the reference one after another where the
// exporter listens, and registers the result. Apart from malformed resolver bindings, which give
// E_INVALIDARG, each failure gives CONNECT_E_CANNOTCONNECT.
HRESULT CDcomRemoteObjects::Resolve(const SObjRef& objref, const std::string& fromAddress, BYTE fromLevel,
                                    std::shared_ptr<CDcomOxid>* oxid) {
  if (std::shared_ptr<CDcomOxid> known = FindOxid(objref.std.oxid); known && !known->Dead()) {
    // The exporter may have become known through another peer, so this sender's right to name its
    // address is checked again.
    if (!Allowed(known->Endpoint().address, fromAddress)) {
      TraceRefusal(fromAddress, "its exporter is at an address this process does not call for it");
      return CONNECT_E_CANNOTCONNECT;
    }
    *oxid = std::move(known);
    return S_OK;
  }
  // Works on a copy, so that lock_ is free during the network calls and one resolution sees one
  // consistent set of settings.
  SRemoteObjectSettings settings;
  {
    std::lock_guard<std::mutex> guard(lock_);
    settings = settings_;
  }
  std::vector<SStringBinding> bindings;
  std::vector<WORD> authn;
  if (!ParseDualStringArray(objref.resolver, &bindings, &authn)) return E_INVALIDARG;
  // NTLM needs both sides: the resolver has to list it and an account has to be configured. It
  // wins when calling without authentication would be possible too.
  const bool ntlm = std::find(authn.begin(), authn.end(), kAuthnNtlm) != authn.end() && !settings.account.user.empty();
  // A peer that itself called without authentication accepts calls back at that level, whatever
  // services its resolver lists; one that authenticated expects to be called back authenticated.
  const bool none = authn.empty() || std::find(authn.begin(), authn.end(), kAuthnNone) != authn.end() ||
                    fromLevel == kAuthLevelNone;
  // For example, a resolver listing only NTLM, no configured account and a sender that
  // authenticated leave neither way open.
  if (!ntlm && !none) {
    TraceRefusal(fromAddress, "it asks for an authentication this process cannot give");
    return CONNECT_E_CANNOTCONNECT;
  }
  SClientAuth auth = settings.account;
  // Resolvers are called at connect level; the exporter's level is settled further down, once its
  // hint is known.
  auth.level = ntlm ? kAuthLevelConnect : kAuthLevelNone;
  // Only TCP/IP bindings with a numeric address the reference's peer may name.
  auto usable = [&](const std::vector<SStringBinding>& from, WORD defaultPort) {
    std::vector<std::pair<std::string, WORD>> endpoints;
    for (const SStringBinding& binding : from) {
      std::string address;
      WORD port = 0;
      // Resolver bindings without a port get the configured resolver port. Exporter bindings are
      // split with default port 0, so one without a port is dropped by the port check.
      if (binding.tower != kTowerTcp || !SplitEndpoint(binding.address, defaultPort, &address, &port) ||
          port == 0 || !IsNumeric(address) || !Allowed(address, fromAddress))
        continue;
      endpoints.emplace_back(address, port);
    }
    return endpoints;
  };
  const auto resolvers = usable(bindings, settings.resolverPort);
  if (resolvers.empty()) {
    TraceRefusal(fromAddress, "it names no TCP/IP address this process calls for it");
    return CONNECT_E_CANNOTCONNECT;
  }
  SResolved resolved;
  HRESULT hr = CONNECT_E_CANNOTCONNECT;
  std::pair<std::string, WORD> resolvedAt;
  // Tries the addresses in the order listed until one answers successfully; a failed connect moves
  // on to the next.
  for (const auto& [address, port] : resolvers) {
    std::unique_ptr<CDcomClientConnection> resolver;
    if (FAILED(CDcomClientConnection::Connect(address, port, auth, settings.timeoutMs, &resolver))) continue;
    hr = ResolveOxid2(*resolver, objref.std.oxid, &resolved);
    if (SUCCEEDED(hr)) {
      // Remembered in the endpoint because Sweep pings the resolver that knew this exporter.
      resolvedAt = {address, port};
      break;
    }
  }
  if (FAILED(hr)) {
    TraceRefusal(fromAddress, "its exporter cannot be resolved");
    return CONNECT_E_CANNOTCONNECT;
  }
  bindings.clear();
  authn.clear();
  if (!ParseDualStringArray(resolved.bindings, &bindings, &authn)) return CONNECT_E_CANNOTCONNECT;
  // The resolver's answer is filtered like the reference itself, so a resolver cannot redirect
  // calls to an address the sender may not name.
  const auto endpoints = usable(bindings, 0);
  if (endpoints.empty()) {
    TraceRefusal(fromAddress, "its exporter names no TCP/IP endpoint this process calls for it");
    return CONNECT_E_CANNOTCONNECT;
  }
  if (ntlm) {
    // The higher of the exporter's hint and the account's level wins, then is clamped between
    // connect and privacy. A hint above privacy thus becomes privacy, and the value fits a BYTE.
    const DWORD asked = std::max<DWORD>(resolved.authnHint, settings.account.level);
    auth.level = static_cast<BYTE>(std::clamp<DWORD>(asked, kAuthLevelConnect, kAuthLevelPrivacy));
  }
  SOxidEndpoint endpoint{objref.std.oxid,     endpoints.front().first, endpoints.front().second,
                         resolved.remUnknown,  auth,                    settings.timeoutMs,
                         settings.queueBound, resolvedAt.first,        resolvedAt.second};
  std::lock_guard<std::mutex> guard(lock_);
  // Two threads may have resolved the same OXID at once. The first to get here creates the entry;
  // the second finds it live, drops its own endpoint and shares the first one's connection.
  std::shared_ptr<CDcomOxid>& entry = oxids_[objref.std.oxid];
  if (!entry || entry->Dead()) entry = std::make_shared<CDcomOxid>(std::move(endpoint));
  *oxid = entry;
  return S_OK;
}

HRESULT CDcomRemoteObjects::Unmarshal(const SObjRef& objref, REFIID iid, const std::string& fromAddress,
                                      BYTE fromLevel, void** object) {
  *object = nullptr;
  std::shared_ptr<CDcomOxid> oxid;
  CDcomProxyManager* manager = nullptr;
  // Repeats until the resolved exporter is still the registered one under lock_. Adding the
  // manager under the same lock gives the exporter an object before Sweep can look at it, find it
  // empty and forget it.
  for (;;) {
    const HRESULT hr = Resolve(objref, fromAddress, fromLevel, &oxid);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(lock_);
    // A sweep may have forgotten an idle exporter since it was resolved: resolve it again.
    const auto known = oxids_.find(objref.std.oxid);
    if (known == oxids_.end() || known->second != oxid) continue;
    // There is one manager per OID, so several references to the same object share it.
    manager = oxid->FindManager(objref.std.oid);
    if (manager == nullptr) {
      manager = new CDcomProxyManager(oxid, objref.std.oid,
                                      std::make_shared<CObjRefs>(*this, oxid->Endpoint().address,
                                                                 oxid->Endpoint().auth.level),
                                      [this](REFIID called, DWORD* dataChange) { return OneWay(called, dataChange); });
      oxid->AddManager(objref.std.oid, manager);
    }
    break;
  }
  // The interface in the reference may differ from the one wanted, so it is added first and the
  // manager is then queried for iid. Both happen without lock_, which OneWay needs if the manager
  // calls it.
  manager->AddInterface(objref.iid, objref.std.ipid, objref.std.publicRefs);
  const HRESULT found = manager->QueryInterface(iid, object);
  // Gives up this function's own reference; the caller keeps the one QueryInterface returned.
  manager->Release();
  return found;
}

bool CDcomRemoteObjects::Drain(DWORD timeoutMs) {
  std::vector<std::shared_ptr<CDcomOxid>> oxids;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, oxid] : oxids_) oxids.push_back(oxid);
  }
  // All exporters share one deadline: with 1000 ms and a first queue that takes 700 ms, the second
  // gets 300 ms, and those after the deadline get 0.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  bool drained = true;
  for (const auto& oxid : oxids) {
    const ULONGLONG now = GetTickCount64();
    // Drain stands left of the && so that it runs for every exporter, even after an earlier one
    // failed.
    drained = oxid->Drain(now < deadline ? static_cast<DWORD>(deadline - now) : 0) && drained;
  }
  return drained;
}

void CDcomRemoteObjects::Sweep() {
  struct SHeld {
    std::set<ULONGLONG> oids;
    SClientAuth auth;
  };
  // Also guards pingers_, and is held throughout the pings, so CloseAll waits for a running sweep.
  std::lock_guard<std::mutex> sweeping(pingLock_);
  std::map<std::pair<std::string, WORD>, SHeld> held;
  std::vector<std::shared_ptr<CDcomOxid>> forgotten;
  DWORD timeoutMs = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    timeoutMs = settings_.timeoutMs;
    for (auto entry = oxids_.begin(); entry != oxids_.end();) {
      const std::shared_ptr<CDcomOxid>& oxid = entry->second;
      std::set<ULONGLONG> oids = oxid->Oids();
      const bool dead = oxid->Dead();
      // An exporter with calls still pending stays for a later sweep, even when it is dead or
      // holds no objects.
      if ((dead || oids.empty()) && oxid->Pending() == 0) {
        // The shared pointer is copied before the erase, since oxid refers to the map entry being
        // removed.
        forgotten.push_back(oxid);
        entry = oxids_.erase(entry);
        continue;
      }
      if (!dead && !oids.empty()) {
        const SOxidEndpoint& endpoint = oxid->Endpoint();
        SHeld& set = held[{endpoint.resolverAddress, endpoint.resolverPort}];
        // Exporters behind the same resolver address and port are combined into one set, which
        // needs just one ping.
        set.oids.merge(oids);
        // The resolver is called as it was when it resolved the exporter.
        set.auth = endpoint.auth;
        if (set.auth.level != kAuthLevelNone) set.auth.level = kAuthLevelConnect;
      }
      ++entry;
    }
  }
  // Closed only after lock_ is released, so other threads are not held up by it.
  for (const auto& oxid : forgotten) oxid->Close();
  // A resolver none of whose objects are held any more is not pinged again: its set lapses there.
  std::erase_if(pingers_, [&held](const auto& entry) { return held.count(entry.first) == 0; });
  for (const auto& [resolver, set] : held) {
    std::unique_ptr<CDcomPinger>& pinger = pingers_[resolver];
    // A pinger lasts across sweeps while its resolver has objects to ping, and keeps the account
    // and timeout it was created with.
    if (!pinger) pinger = std::make_unique<CDcomPinger>(resolver.first, resolver.second, set.auth, timeoutMs);
    // A failed ping is only traced; the pinger stays and the next sweep tries again.
    const HRESULT hr = pinger->Ping(set.oids);
    if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
      platform::trace::TraceSink::Instance().Write(
          {}, "DCOM ping at " + resolver.first + "[" + std::to_string(resolver.second) + "] failed: " + code);
    }
  }
}

void CDcomRemoteObjects::CloseAll() {
  std::lock_guard<std::mutex> sweeping(pingLock_);
  pingers_.clear();
  std::map<ULONGLONG, std::shared_ptr<CDcomOxid>> oxids;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Emptying the map under lock_ and closing outside it means that a reference arriving
    // meanwhile is resolved afresh instead of getting an exporter that is being closed.
    oxids.swap(oxids_);
  }
  for (const auto& [id, oxid] : oxids) oxid->Close();
}

}  // namespace platform::dcom
