/*
 * Decides whether the caller of the current call may administer the server. The check asks
 * CaptureCallerRights for the caller, which prefers the thread's innermost scope to the live COM
 * call; remote callers are then judged by the user list, local ones by process, user and group.
 * One mutex guards the group name and the list, while the scope pointer is per thread and needs no
 * lock.
 */
#include "runtime/core/process/CallerAccess.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/dcom/RemoteSettings.h"
#include "platform/kernel/accounts.h"

namespace {

std::mutex g_lock;
std::string g_group;
std::vector<std::wstring> g_remoteAdministrators;
thread_local const SCallerRights* t_caller = nullptr;

// The group's id; false when it is unnamed or unknown.
bool GroupId(gid_t* id) {
  std::string name;
  {
    // Copied out so that the lock is not held during the account lookup.
    std::lock_guard<std::mutex> guard(g_lock);
    name = g_group;
  }
  return !name.empty() && platform::accounts::GroupIdByName(name, id);
}

}  // namespace

void SetAdministrativeGroup(const std::string& group) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_group = group;
}

void SetRemoteAdministrators(std::vector<std::wstring> users) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_remoteAdministrators = std::move(users);
}

HRESULT CheckAdministrativeCaller() {
  const SCallerRights caller = CaptureCallerRights();
  if (!caller.known) return E_ACCESSDENIED;
  const COCALLERIDENTITY& identity = caller.identity;
  // Decided by the list alone: a remote caller never reaches the tests of local user and group
  // ids.
  if (identity.remote) {
    std::lock_guard<std::mutex> guard(g_lock);
    return platform::dcom::IsListedUser(g_remoteAdministrators, identity.remoteUser) ? S_OK : E_ACCESSDENIED;
  }
  // ServerOwnRights passes at the first test, as its identity is marked in-process.
  if (identity.inProcess || identity.userId == 0 || identity.userId == geteuid()) return S_OK;
  gid_t admin = 0;
  if (!GroupId(&admin)) return E_ACCESSDENIED;
  if (identity.groupId == admin) return S_OK;
  for (DWORD member : identity.groups) {
    if (member == admin) return S_OK;
  }
  return E_ACCESSDENIED;
}

SCallerRights CaptureCallerRights() {
  if (t_caller != nullptr) return *t_caller;
  SCallerRights caller;
  caller.known = SUCCEEDED(CoQueryCallerIdentity(&caller.identity));
  return caller;
}

const SCallerRights& ServerOwnRights() {
  static const SCallerRights own = [] {
    SCallerRights rights;
    rights.known = true;
    rights.identity.inProcess = TRUE;
    return rights;
  }();
  return own;
}

CCallerRightsScope::CCallerRightsScope(const SCallerRights& caller) : m_previous(t_caller) { t_caller = &caller; }

CCallerRightsScope::~CCallerRightsScope() { t_caller = m_previous; }
