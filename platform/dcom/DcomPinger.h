#pragma once
// The ping set this process keeps at another process's resolver for the objects of that process
// it holds, so that they stay alive there: ComplexPing when the set changes (what it adds and what
// it removes), SimplePing otherwise. A set the resolver no longer knows is made again.

#include <memory>
#include <set>
#include <string>

#include "platform/dcom/DcomClientConnection.h"

namespace platform::dcom {

class CDcomPinger {
 public:
  CDcomPinger(std::string address, WORD port, SClientAuth auth, DWORD timeoutMs);

  // Pings the set holding oids; a failed ping is tried again, on a new connection, at the next one.
  HRESULT Ping(const std::set<ULONGLONG>& oids);
  ULONGLONG SetId() const { return setId_; }

 private:
  HRESULT Call(WORD opnum, const std::vector<BYTE>& request, SNdrReply* reply);
  HRESULT ComplexPing(const std::set<ULONGLONG>& oids);
  HRESULT SimplePing();

  const std::string address_;
  const WORD port_;
  const SClientAuth auth_;
  const DWORD timeoutMs_;
  std::unique_ptr<CDcomClientConnection> connection_;
  ULONGLONG setId_ = 0;
  WORD sequence_ = 0;
  std::set<ULONGLONG> pinged_;
};

}  // namespace platform::dcom
