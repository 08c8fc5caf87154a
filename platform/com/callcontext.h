#pragma once
// Who the current call comes from: a method asks this to decide on access. Calls made inside the
// process answer inProcess; calls that arrive from another process answer that peer's user,
// primary group and supplementary groups as the kernel reported them when it connected; calls
// from another machine answer remote and the user name their connection authenticated (empty
// for an admitted anonymous caller), and no local user or groups.

#include "platform/com/unknown.h"

inline constexpr DWORD kMaxCallerGroups = 64;
inline constexpr DWORD kMaxRemoteUserChars = 257;

struct COCALLERIDENTITY {
  BOOL inProcess;
  DWORD processId;
  DWORD userId;
  DWORD groupId;
  DWORD groupCount;  // at most kMaxCallerGroups are reported
  DWORD groups[kMaxCallerGroups];
  BOOL remote;
  WCHAR remoteUser[kMaxRemoteUserChars];
};

HRESULT CoQueryCallerIdentity(COCALLERIDENTITY* identity);
