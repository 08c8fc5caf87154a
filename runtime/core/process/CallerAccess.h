#pragma once
// Who may stop or hold the server, clear its counters or load another configuration: callers in
// the process itself, root, the server's own user, and members of the administrative group (the
// settings value "AdminGroup"; empty: none), and remote users listed in "RemoteAdminUsers".
//
// The rights of a call go with the work it leaves for later: a request that a client's call
// queues keeps that caller's rights (CaptureCallerRights, on the calling thread) and runs under
// them (CCallerRightsScope, on the thread that serves it), so it may do no more than its client
// could have done at once.

#include <string>
#include <vector>

#include "platform/com/callcontext.h"
#include "platform/kernel/winerror.h"

void SetAdministrativeGroup(const std::string& group);
// Remote callers (from other machines) who may administer: the settings value "RemoteAdminUsers".
void SetRemoteAdministrators(std::vector<std::wstring> users);
// S_OK for an administrative caller of the current call (inside a CCallerRightsScope: of the
// caller it names), E_ACCESSDENIED for any other.
HRESULT CheckAdministrativeCaller();

// A caller kept for later; one whose identity could not be read has no rights.
struct SCallerRights {
  bool known = false;
  COCALLERIDENTITY identity{};
};
// The caller of the current call: inside a CCallerRightsScope the caller it names.
SCallerRights CaptureCallerRights();
// The rights of the server's own work, whichever client's call it runs on: those of a call made
// in the process.
const SCallerRights& ServerOwnRights();

// While it lives, what this thread does is done with the given caller's rights, which must
// outlive it. Scopes nest.
class CCallerRightsScope {
 public:
  explicit CCallerRightsScope(const SCallerRights& caller);
  ~CCallerRightsScope();
  CCallerRightsScope(const CCallerRightsScope&) = delete;
  CCallerRightsScope& operator=(const CCallerRightsScope&) = delete;

 private:
  const SCallerRights* m_previous;
};
