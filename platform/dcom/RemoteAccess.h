#pragma once
// A server process's remote access: when its settings say "RemoteAccess" is 1, its own DCOM
// endpoint (objects and the remote unknown) and the exporter class the resolver service reaches
// it by, registered suspended: it shows once the process resumes its classes, and it hides with
// them; otherwise nothing. Objects unpinged by their client are swept at every half ping period.

#include <string>

#include "platform/kernel/winerror.h"

namespace platform::dcom {

// S_FALSE when remote access is off; on failure error says why.
HRESULT StartRemoteAccess(const std::wstring& settingsKey, std::string* error);
void StopRemoteAccess();

}  // namespace platform::dcom
