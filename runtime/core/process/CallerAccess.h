#pragma once
// Who may stop or hold the server, clear its counters or load another configuration: callers in
// the process itself, root, the server's own user, and members of the administrative group (the
// settings value "AdminGroup"; empty: none), and remote users listed in "RemoteAdminUsers".

#include <string>
#include <vector>

#include "platform/kernel/winerror.h"

void SetAdministrativeGroup(const std::string& group);
// Remote callers (from other machines) who may administer: the settings value "RemoteAdminUsers".
void SetRemoteAdministrators(std::vector<std::wstring> users);
// S_OK for an administrative caller of the current call, E_ACCESSDENIED for any other.
HRESULT CheckAdministrativeCaller();
