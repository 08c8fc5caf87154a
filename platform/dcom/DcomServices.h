#pragma once
// What one TCP endpoint serves: the interfaces it accepts in a bind and the calls on them. The
// resolver's endpoint serves the object exporter and the activators; a server process's endpoint
// serves the remote unknown and its exported objects.

#include <string>

#include "platform/dcom/NdrReader.h"
#include "platform/dcom/NdrWriter.h"
#include "platform/dcom/Pdu.h"

namespace platform::dcom {

// Who makes a call, as its connection authenticated it.
struct SDcomCaller {
  std::wstring user;        // empty for an unauthenticated (admitted anonymous) caller
  std::string address;      // the peer's IP address
  std::string localAddress; // the address the peer reached this side at
  WORD localPort = 0;
  BYTE authLevel = kAuthLevelNone;
  bool Authenticated() const { return !user.empty(); }
};

struct SDcomCall {
  const SSyntax* interfaceSyntax = nullptr;
  WORD opnum = 0;
  const GUID* object = nullptr;  // the interface pointer id of an object call, null otherwise
  const SDcomCaller* caller = nullptr;
};

class IDcomServices {
 public:
  virtual ~IDcomServices() = default;
  // Whether a bind may name this interface.
  virtual bool Serves(const SSyntax& abstractSyntax) = 0;
  // The few calls a peer may make before it has authenticated.
  virtual bool AllowsUnauthenticated(const SSyntax& abstractSyntax, WORD opnum) = 0;
  // Runs a call: false when its stub data is malformed (the call is then refused with a fault);
  // a fault other than 0 is answered instead of out.
  virtual bool Invoke(const SDcomCall& call, CNdrReader& in, CNdrWriter& out, DWORD* fault) = 0;
};

}  // namespace platform::dcom
