#pragma once
// Who may stop or hold the server, clear its counters or load another configuration: callers in
// the process itself, root, the server's own user, and members of the administrative group (the
// settings value "AdminGroup"; empty: none).

#include <string>

#include "platform/kernel/winerror.h"

void SetAdministrativeGroup(const std::string& group);
// S_OK for an administrative caller of the current call, E_ACCESSDENIED for any other.
HRESULT CheckAdministrativeCaller();
