#pragma once
// What a server process serves on its own DCOM endpoint: the remote unknown (RemQueryInterface,
// RemAddRef, RemRelease, RemQueryInterface2) and every exported interface that has a
// description, called by IPID with ORPCTHIS and answered with ORPCTHAT. Objects are exported in
// the process's export table to one peer per remote client (its authenticated user and address),
// so a client reaches only what it was given. An object stays exported to a client while the
// client pings it; kMissedPings periods without a ping (counted from its export) release every
// reference that client held on it. A client's IClassFactory::LockServer holds the server while
// the client pings anything it was given. A client's own objects in calls (sinks) become proxies
// through CDcomRemoteObjects.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dcom/DcomServices.h"
#include "platform/dcom/ObjRef.h"
#include "platform/dcom/ObjRefContext.h"

namespace platform::dcom {

inline constexpr IID IID_IRemUnknown = {0x00000131, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IRemUnknown2 = {0x00000143, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class CDcomObjectServices : public IDcomServices {
 public:
  enum EOpnum : WORD { kRemQueryInterface = 3, kRemAddRef = 4, kRemRelease = 5, kRemQueryInterface2 = 6 };
  struct SSettings {
    WORD resolverPort = kWellKnownResolverPort;
    DWORD pingPeriodMs = 120000;
    std::function<ULONGLONG()> clock;  // milliseconds; a steady clock unless given
  };
  explicit CDcomObjectServices(SSettings settings);

  ULONGLONG Oxid() const;
  // Exports object's interface iid to a remote client with one reference: the OBJREF's fields.
  HRESULT ExportFor(const std::string& peer, IUnknown* object, REFIID iid, SStdObjRef* std);
  // A client's ping of the objects it holds.
  void Ping(const std::string& peer, const std::vector<ULONGLONG>& oids);
  // Releases what clients hold on objects they have not pinged for kMissedPings periods, and the
  // server locks of clients left with nothing.
  void Sweep();
  // References clients hold on an object's interfaces (tests and diagnostics).
  std::size_t PingedObjects();

  bool Serves(const SSyntax& abstractSyntax) override;
  bool AllowsUnauthenticated(const SSyntax&, WORD) override { return false; }
  bool Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) override;

  static constexpr DWORD kMissedPings = 3;

 private:
  class CCallObjRefs;
  ULONGLONG PeerId(const std::string& peer);
  ULONGLONG Now() const;
  void LifeSign(ULONGLONG peer, ULONGLONG oid);
  HRESULT LockServer(ULONGLONG peer, IUnknown* identity, bool lock);
  bool RemUnknown(const SDcomCall& call, ULONGLONG peer, CCallObjRefs& objrefs, CNdrReader& in, CNdrWriter& out);

  const SSettings settings_;
  std::mutex lock_;
  std::map<std::string, ULONGLONG> peers_;
  ULONGLONG lastPeer_ = 0x8000000000000000ull;  // apart from the local transport's connection ids
  std::map<std::pair<ULONGLONG, ULONGLONG>, ULONGLONG> lifeSigns_;  // (peer, oid) -> last sign
  std::map<ULONGLONG, std::vector<CComPtr<IClassFactory>>> serverLocks_;  // by peer, one per lock
};

}  // namespace platform::dcom
