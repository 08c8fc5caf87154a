#pragma once
// The settings of remote access, read from a server's settings key under HKEY_LOCAL_MACHINE:
// "RemoteAccess" (1: serve clients on other machines; anything else: nothing listens),
// "RemoteBindAddress" (default every address), "ResolverPort" (default 135), "RemotePort" (the
// server's own endpoint; default one the system chooses), "AllowAnonymousRemote" (1: callers that
// do not authenticate are admitted), "RemoteAdminUsers" (remote users who may administer; names
// separated by commas or semicolons, or one per line), "PingPeriod" (milliseconds, default
// 120000), "RemoteCallbackAddresses" (address prefixes the server may call clients' objects at,
// listed as the users are; default: only the address a client's own connection came from) and
// "CallbackUser" (the server's own account for those calls: one of the remote users' accounts;
// without one, only clients that ask for no authentication are called back). The accounts of remote users (name and NT hash, never the password) are kept under
// HKEY_LOCAL_MACHINE\SECURITY\<settings key>\RemoteUsers, in the machine's hive that only its
// owner reads.

#include <string>
#include <vector>

#include "platform/dcom/Ntlm.h"

namespace platform::dcom {

struct SRemoteSettings {
  bool enabled = false;
  std::string bindAddress;
  WORD resolverPort = 135;
  WORD remotePort = 0;
  bool allowAnonymous = false;
  std::vector<std::wstring> adminUsers;
  DWORD pingPeriodMs = 120000;
  std::vector<std::string> callbackAddresses;
  std::wstring callbackUser;
};

SRemoteSettings ReadRemoteSettings(const std::wstring& settingsKey);
// The accounts, looked up by name without regard to case.
FindNtHash RemoteAccounts(const std::wstring& settingsKey);
// Adds or replaces a user's account; E_INVALIDARG for an empty name or one with a backslash.
HRESULT SetRemoteUser(const std::wstring& settingsKey, const std::wstring& user, const std::wstring& password);
// S_FALSE when there was no such user.
HRESULT RemoveRemoteUser(const std::wstring& settingsKey, const std::wstring& user);
std::vector<std::wstring> SplitList(const std::wstring& text);
bool IsListedUser(const std::vector<std::wstring>& users, const std::wstring& user);

}  // namespace platform::dcom
