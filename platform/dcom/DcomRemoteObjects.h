#pragma once
// The objects of other DCOM processes that reach this one in calls (a client's sinks, a server's
// objects): an OBJREF is resolved through the resolver its bindings name (ResolveOxid2) and
// becomes a proxy on that exporter, one exporter (and one connection) per OXID. Only TCP/IP
// bindings whose numeric address is allowed are called: by default just the address the
// reference came from, so that a peer cannot make this process connect to a third machine.
// Calls authenticate as the configured account with NTLM at the level the exporter asks for (or the
// account's own level, when higher), never below connect; without authentication when its
// bindings offer only that, or when the reference came in a call that was not authenticated and no
// account is configured.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dcom/DcomClientConnection.h"
#include "platform/dcom/DcomOxid.h"
#include "platform/dcom/DcomPinger.h"
#include "platform/dcom/ObjRef.h"
#include "platform/dcom/ObjRefContext.h"

namespace platform::dcom {

class CDcomObjectServices;

struct SRemoteObjectSettings {
  SClientAuth account;  // its level: the least one called at (the exporter may ask for more)
  std::vector<std::string> callbackAddresses;  // address prefixes; empty: the reference's own peer
  DWORD timeoutMs = 10000;
  std::size_t queueBound = 10000;
  WORD resolverPort = kWellKnownResolverPort;  // where a binding without a port reaches its resolver
};

class CDcomRemoteObjects {
 public:
  static CDcomRemoteObjects& Instance();

  void Configure(SRemoteObjectSettings settings);
  // Calls of iid are queued, not waited for; method dataChangeMethod (~0u: none) may be dropped
  // when the queue is full.
  void RegisterOneWay(REFIID iid, DWORD dataChangeMethod);
  // Where this process's own objects are exported when they travel in outgoing calls (a client
  // that hands the server its sinks): to exportPeer, named by the bindings of its own resolver.
  void SetLocalExporter(std::shared_ptr<CDcomObjectServices> services, std::string exportPeer,
                        SDualStringArray resolverBindings);

  // The interface iid of the object an OBJREF names, from a peer at fromAddress that called (or was
  // called) at fromLevel; CONNECT_E_CANNOTCONNECT when its bindings are refused or cannot be resolved.
  HRESULT Unmarshal(const SObjRef& objref, REFIID iid, const std::string& fromAddress, BYTE fromLevel,
                    void** object);
  // Waits until every exporter's queue is empty, at most timeoutMs in all.
  bool Drain(DWORD timeoutMs);
  // Pings, at each exporter's resolver, the objects this process holds there, and forgets the
  // exporters that are dead or hold no object and have nothing left to send. Called periodically.
  void Sweep();
  // Ends every connection and forgets every exporter.
  void CloseAll();
  // The exporter an OXID names, when known (tests and diagnostics).
  std::shared_ptr<CDcomOxid> FindOxid(ULONGLONG oxid);

  bool Allowed(const std::string& address, const std::string& fromAddress);

 private:
  class CObjRefs;
  CDcomRemoteObjects();
  HRESULT Resolve(const SObjRef& objref, const std::string& fromAddress, BYTE fromLevel,
                  std::shared_ptr<CDcomOxid>* oxid);
  bool OneWay(REFIID iid, DWORD* dataChangeMethod);

  std::mutex pingLock_;  // one sweep at a time; taken before lock_
  std::map<std::pair<std::string, WORD>, std::unique_ptr<CDcomPinger>> pingers_;
  std::mutex lock_;
  SRemoteObjectSettings settings_;
  std::map<IID, DWORD> oneWay_;
  std::map<ULONGLONG, std::shared_ptr<CDcomOxid>> oxids_;
  std::shared_ptr<CDcomObjectServices> localServices_;
  std::string exportPeer_;
  SDualStringArray localBindings_;
};

}  // namespace platform::dcom
