#pragma once
// The object exporter's resolver interface on the resolver's endpoint: ServerAlive and
// ServerAlive2 (the only calls before authentication), ResolveOxid and ResolveOxid2 for the
// exporters registered with it, SimplePing and ComplexPing over its ping sets. The bindings it
// answers name the address the caller reached it at, and the host's name, with the port when it
// is not the well-known one.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dcom/DcomServices.h"
#include "platform/dcom/PingSets.h"

namespace platform::dcom {

inline constexpr SSyntax kObjectExporterSyntax = {
    {0x99fcfec4, 0x5260, 0x101b, {0xbb, 0xcb, 0x00, 0xaa, 0x00, 0x21, 0x34, 0x7a}}, 0, 0};
inline constexpr WORD kWellKnownResolverPort = 135;
inline constexpr WORD kTowerTcp = 0x07;
inline constexpr WORD kAuthnNtlm = 10;
inline constexpr WORD kComVersionMajor = 5;
inline constexpr WORD kComVersionMinor = 7;

// The string bindings of a TCP endpoint with NTLM as their security, as a DUALSTRINGARRAY holds them.
struct SDualStringArray {
  WORD securityOffset = 0;
  std::vector<WORD> entries;
};
SDualStringArray DualStringArray(const std::vector<std::wstring>& networkAddresses);
// What a DUALSTRINGARRAY names: its string bindings (tower id and network address) and the
// authentication services of its security bindings. false when malformed.
struct SStringBinding {
  WORD tower = 0;
  std::wstring address;
};
bool ParseDualStringArray(const SDualStringArray& array, std::vector<SStringBinding>* bindings,
                          std::vector<WORD>* authnServices);
// "address[port]" or a bare address (then defaultPort); false for anything else.
bool SplitEndpoint(const std::wstring& binding, WORD defaultPort, std::string* address, WORD* port);
bool ReadDualStringArray(CNdrReader& reader, SDualStringArray* array);
// "address[port]" (or the bare address on the well-known port) for the caller's address and the host.
std::vector<std::wstring> EndpointAddresses(const std::string& localAddress, WORD port);
// A DUALSTRINGARRAY as an NDR conformant structure.
void WriteDualStringArray(CNdrWriter& writer, const SDualStringArray& array);

struct SExporter {
  WORD port = 0;
  GUID remUnknownIpid{};
  DWORD authnHint = 2;  // connect: the least level a client should use
};

class CObjectResolver : public IDcomServices {
 public:
  enum EOpnum : WORD {
    kResolveOxid = 0,
    kSimplePing = 1,
    kComplexPing = 2,
    kServerAlive = 3,
    kResolveOxid2 = 4,
    kServerAlive2 = 5,
  };

  // onPing hears every ping with the object ids its set holds, for the processes that export them.
  using PingListener = std::function<void(const std::string& owner, const std::vector<ULONGLONG>& oids)>;
  explicit CObjectResolver(std::shared_ptr<CPingSets> pings, PingListener onPing = {});

  void Register(ULONGLONG oxid, const SExporter& exporter);
  void Revoke(ULONGLONG oxid);
  CPingSets& Pings() { return *pings_; }

  bool Serves(const SSyntax& abstractSyntax) override;
  bool AllowsUnauthenticated(const SSyntax& abstractSyntax, WORD opnum) override;
  bool Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) override;

 private:
  bool ResolveOxid(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, bool second);
  bool ComplexPing(const SDcomCall& call, CNdrReader& in, CNdrWriter& out);

  const std::shared_ptr<CPingSets> pings_;
  const PingListener onPing_;
  std::mutex lock_;
  std::map<ULONGLONG, SExporter> exporters_;
};

// Who owns a ping set or a reference: the authenticated user and the address it calls from.
std::string CallerKey(const SDcomCaller& caller);

}  // namespace platform::dcom
