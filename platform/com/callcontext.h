#pragma once
// Who the current call comes from: a method asks this to decide on access. Calls made inside the
// process answer inProcess; calls that arrive from another process answer that peer's user,
// primary group and supplementary groups as the kernel reported them when it connected; calls
// from another machine answer remote and the user name their connection authenticated (empty
// for an admitted anonymous caller), and no local user or groups.

#include <vector>

#include "platform/com/unknown.h"

inline constexpr DWORD kMaxRemoteUserChars = 257;

struct COCALLERIDENTITY {
  BOOL inProcess;
  DWORD processId;
  DWORD userId;
  DWORD groupId;
  // Every supplementary group: a directory's user may be in hundreds.
  std::vector<DWORD> groups;
  BOOL remote;
  WCHAR remoteUser[kMaxRemoteUserChars];
};

HRESULT CoQueryCallerIdentity(COCALLERIDENTITY* identity);
