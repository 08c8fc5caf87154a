/*
 * Implements an OPC data access server object that creates, finds, renames, lists and removes
 * groups and reports its status. The IOPCServer methods wrap workers in TracedCall, and the
 * workers do the checks and the locking. A live group is recorded twice, by name in m_groups and
 * by handle in GroupHandleTable, so creation and removal have to deal with both. Where the server
 * lock and the group lock are held together, the server lock is taken first; new code must keep
 * that order to avoid a deadlock.
 */
#include "runtime/da/OPCServer.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "platform/com/objbase.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/OPCEnumGroup.h"
#include "runtime/da/OPCGroup.h"
#include "runtime/da/ServerHandleTable.h"

namespace {

// Numbers passed to the component's CountCall. AddGroup is counted in the public method and the
// others in their workers, so the _RemoveGroup calls made by DisconnectGroups are counted too.
enum EServerCounter : DWORD {
  kCountAddGroup = 44,
  kCountGetErrorString = 45,
  kCountGetGroupByName = 46,
  kCountGetStatus = 47,
  kCountRemoveGroup = 48,
  kCountCreateGroupEnumerator = 49,
};

// Hands out the pointer with a reference of its own. The getters call it under the server lock, so
// the member can't be released between the read and the AddRef. A null member gives null with
// S_OK, so callers must test the pointer.
HRESULT CopyInterface(IUnknown* object, LPUNKNOWN* target) {
  *target = object;
  if (object != nullptr) object->AddRef();
  return S_OK;
}

}  // namespace

COPCInternalServer::COPCInternalServer() {
  InitializeCriticalSection(&m_serverLock);
  InitializeCriticalSection(&m_groupLock);
  InitializeCriticalSection(&m_lastUpdateLock);
  InitializeCriticalSection(&m_browseLock);
  ObjectCount(kObjectServer).Raise();
}

COPCInternalServer::~COPCInternalServer() {
  DeleteCriticalSection(&m_browseLock);
  DeleteCriticalSection(&m_lastUpdateLock);
  DeleteCriticalSection(&m_groupLock);
  DeleteCriticalSection(&m_serverLock);
  ObjectCount(kObjectServer).Lower();
}

HRESULT COPCInternalServer::FinalConstruct() {
  // A new object holds no component when it enters, so only the leaving line is written.
  return AttachClient(kClientKindDA, L"COPCInternalServer::FinalConstruct", [this] { return AttachRuntime(); },
                      m_createdByClient, true);
}

// Runs as the callback that FinalConstruct gives to AttachClient. The server lock is held
// throughout, and AttachConfiguration enters it again on the same thread, which a critical section
// allows.
HRESULT COPCInternalServer::AttachRuntime() {
  CWriteLock lock(&m_serverLock);
  IKeldaComponent* component = m_client.Component();
  // If there is no subcomponent, m_daComponent stays null, and AddGroup calls that bring no time
  // bias then fail with E_FAIL.
  if (IKeldaSubcomponent* subcomponent = m_client.Subcomponent())
    subcomponent->QueryInterface(IID_IKeldaDAComponent, reinterpret_cast<void**>(&m_daComponent));
  AttachCommon(COPCCommon::kKindDA, component);
  CComPtr<IKeldaConfiguration> configuration;
  HRESULT hr = component->GetConfiguration(&configuration);
  // A component that has no configuration yet is accepted; the address space then stays null until
  // AttachConfiguration is called.
  if (SUCCEEDED(hr) && configuration) hr = AttachConfiguration(configuration);
  if (FAILED(hr)) return hr;
  hr = component->GetScanner(&m_scanner);
  if (FAILED(hr)) return hr;
  CWriteLock groups(&m_groupLock);
  // The first generated name is therefore $Group_1, unless that name is taken.
  m_nameCounter = 1;
  return S_OK;
}

void COPCInternalServer::FinalRelease() {
  std::map<std::wstring, CComPtr<IKeldaDAGroup>> groups;
  {
    CWriteLock lock(&m_groupLock);
    // The map is emptied in one step, so the groups are shut down below without the group lock
    // held.
    groups.swap(m_groups);
  }
  for (auto& [name, group] : groups) {
    DWORD handle = 0;
    // The handle leaves the table before the shut-down, so GetGroupByHandle can't hand out a group
    // that is half closed.
    if (SUCCEEDED(group->GetServerGroupHandle(&handle))) GroupHandleTable().Remove(handle);
    ShutDownGroup(group);
  }
  groups.clear();
  {
    CWriteLock lock(&m_serverLock);
    ResetBrowsePosition(nullptr);
    m_addressSpace.Release();
    m_configuration.Release();
    m_scanner.Release();
    m_daComponent.Release();
  }
  DetachClient();
}

// IOPCServer

STDMETHODIMP COPCInternalServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate,
                                          OPCHANDLE hClientGroup, LONG* pTimeBias, FLOAT* pPercentDeadband,
                                          DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate,
                                          REFIID riid, LPUNKNOWN* ppUnk) {
  return TracedCall(m_client.Component(), L"IOPCServer::AddGroup", [&] {
    m_client.Component()->CountCall(kCountAddGroup);
    // The TRUE marks a client's call; InitializeGroup enables a group only then and otherwise
    // leaves it disabled.
    return _AddGroup(szName, bActive, TRUE, dwRequestedUpdateRate, hClientGroup, pTimeBias, pPercentDeadband, dwLCID,
                     phServerGroup, pRevisedUpdateRate, riid, ppUnk);
  });
}

STDMETHODIMP COPCInternalServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) {
  return TracedCall(m_client.Component(), L"IOPCServer::GetErrorString",
                    [&] { return GetErrorStringForLocale(dwError, dwLocale, ppString); });
}

STDMETHODIMP COPCInternalServer::GetGroupByName(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) {
  return TracedCall(m_client.Component(), L"IOPCServer::GetGroupByName",
                    [&] { return _GetGroupByName(szName, riid, ppUnk); });
}

STDMETHODIMP COPCInternalServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
  return TracedCall(m_client.Component(), L"IOPCServer::GetStatus", [&] { return _GetStatus(ppServerStatus); });
}

STDMETHODIMP COPCInternalServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
  return TracedCall(m_client.Component(), L"IOPCServer::RemoveGroup",
                    [&] { return _RemoveGroup(hServerGroup, bForce); });
}

STDMETHODIMP COPCInternalServer::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) {
  return TracedCall(m_client.Component(), L"IOPCServer::CreateGroupEnumerator",
                    [&] { return _CreateGroupEnumerator(dwScope, riid, ppUnk); });
}

HRESULT COPCInternalServer::GetErrorStringForLocale(HRESULT code, LCID locale, LPWSTR* text) {
  m_client.Component()->CountCall(kCountGetErrorString);
  return COPCCommon::GetErrorStringForLocale(code, locale, text);
}

// Group management

HRESULT COPCInternalServer::_AddGroup(LPCWSTR name, BOOL active, BOOL clientCall, DWORD requestedRate,
                                      OPCHANDLE clientHandle, const LONG* timeBias, const FLOAT* percentDeadband,
                                      LCID locale, OPCHANDLE* serverHandle, DWORD* revisedRate, REFIID riid,
                                      LPUNKNOWN* group) {
  // Outputs are cleared before any check, so each failure leaves zeros behind. The revised rate is
  // optional; the handle and the group pointer aren't.
  if (serverHandle != nullptr) *serverHandle = 0;
  if (revisedRate != nullptr) *revisedRate = 0;
  if (group != nullptr) *group = nullptr;
  if (serverHandle == nullptr || group == nullptr) return E_INVALIDARG;
  CReadLock serverLock(&m_serverLock);
  // Held to the end, so that the duplicate check and the insertion are one step. Otherwise two
  // callers could both find the same name free.
  CWriteLock groupLock(&m_groupLock);
  // A NaN passes both bounds, and no change of an analog item would ever leave its deadband.
  if (percentDeadband != nullptr &&
      (!std::isfinite(*percentDeadband) || *percentDeadband < 0.0f || *percentDeadband > 100.0f))
    return E_INVALIDARG;
  std::wstring groupName;
  // Null and empty both ask for a generated name, which can't be a duplicate.
  if (name != nullptr && *name != L'\0') {
    if (m_groups.count(name) != 0) return OPC_E_DUPLICATENAME;
    groupName = name;
  } else {
    groupName = GenerateGroupName(false);
  }
  LONG bias = 0;
  // Null means the component's default bias; a pointer to zero means a bias of zero.
  if (timeBias != nullptr) {
    bias = *timeBias;
  } else {
    const HRESULT hr = m_daComponent ? m_daComponent->GetDefaultTimeBias(&bias) : E_FAIL;
    if (FAILED(hr)) return hr;
  }
  const FLOAT deadband = percentDeadband != nullptr ? *percentDeadband : 0.0f;

  CComPtr<IKeldaDAGroup> created;
  HRESULT hr = CreateGroupObject(&created);
  if (FAILED(hr)) return hr;
  hr = InitializeGroup(created, groupName, active, clientCall, requestedRate, clientHandle, bias, deadband, locale);
  // InitializeGroup has already undone its own work, and the group isn't in the map yet, so
  // nothing is left to remove here.
  if (FAILED(hr)) return hr;
  DWORD handle = 0;
  hr = created->GetServerGroupHandle(&handle);
  if (FAILED(hr)) {
    ShutDownGroup(created);
    return hr;
  }
  // From here on the group is in both the map and the handle table, so failures go through
  // UndoAddGroup.
  m_groups[groupName] = created;
  DWORD revised = 0;
  hr = created->GetUpdateRate(&revised);
  if (SUCCEEDED(hr)) {
    if (revisedRate != nullptr) *revisedRate = revised;
    // Gives the caller a reference of its own. An unsupported riid fails here and the new group is
    // taken back.
    hr = created->QueryInterface(riid, reinterpret_cast<void**>(group));
  }
  if (FAILED(hr)) {
    UndoAddGroup(created, handle, groupName);
    return hr;
  }
  *serverHandle = handle;
  // If 150 was requested and the group settled on 200, the caller gets 200 and
  // OPC_S_UNSUPPORTEDRATE; a request for 200 gives S_OK.
  return hr == S_OK && requestedRate != revised ? OPC_S_UNSUPPORTEDRATE : hr;
}

// Called with the group lock held. The caller's own reference keeps the group alive past the
// erase.
void COPCInternalServer::UndoAddGroup(IKeldaDAGroup* group, DWORD serverHandle, const std::wstring& name) {
  GroupHandleTable().Remove(serverHandle);
  ShutDownGroup(group);
  m_groups.erase(name);
}

// Fills a new group with its settings. The handle table comes first because it assigns the handle
// that the group must be told. After the first failing setter the rest are skipped, and both
// failure paths take the handle out of the table again; the name map is left to the caller.
HRESULT COPCInternalServer::InitializeGroup(IKeldaDAGroup* group, const std::wstring& name, BOOL active,
                                            BOOL clientCall, DWORD rate, OPCHANDLE clientHandle, LONG timeBias,
                                            FLOAT deadband, LCID locale) {
  DWORD handle = 0;
  if (!GroupHandleTable().Insert(group, &handle)) return E_FAIL;
  HRESULT hr = group->SetComponent(m_client.Component());
  if (SUCCEEDED(hr)) hr = group->SetDAComponent(m_daComponent);
  if (SUCCEEDED(hr)) hr = group->SetScanner(m_scanner);
  if (SUCCEEDED(hr)) hr = group->SetServer(this);
  if (SUCCEEDED(hr)) hr = group->SetServerGroupHandle(handle);
  if (SUCCEEDED(hr)) hr = group->SetGroupName(name.c_str());
  if (SUCCEEDED(hr)) hr = group->SetUpdateRate(rate);
  if (SUCCEEDED(hr)) hr = group->SetClientGroupHandle(clientHandle);
  if (SUCCEEDED(hr)) hr = group->SetTimeBias(timeBias);
  if (SUCCEEDED(hr)) hr = group->SetPercentDeadband(deadband);
  if (SUCCEEDED(hr)) hr = group->SetLocaleID(locale);
  if (FAILED(hr)) {
    // Every step of the shut-down runs here, whatever an earlier one answered.
    group->SetActive(FALSE);
    group->SetEnable(FALSE);
    group->SetRemoved(TRUE);
    group->SetServer(nullptr);
    group->SetScanner(nullptr);
    GroupHandleTable().Remove(handle);
    return hr;
  }
  // Activation waits until all settings are in place, so the group can't start with only some of
  // them.
  hr = group->SetActive(active);
  if (SUCCEEDED(hr)) hr = group->SetEnable(clientCall ? TRUE : FALSE);
  if (FAILED(hr)) {
    if (active) group->SetActive(FALSE);
    ShutDownGroup(group);
    GroupHandleTable().Remove(handle);
    return hr;
  }
  return S_OK;
}

// Deactivates, disables and marks the group removed before cutting its links to server and
// scanner. The first failing step ends the sequence and is returned. _RemoveGroup acts on that
// answer; the other callers here go on regardless.
HRESULT COPCInternalServer::ShutDownGroup(IKeldaDAGroup* group) {
  HRESULT hr = group->SetActive(FALSE);
  if (SUCCEEDED(hr)) hr = group->SetEnable(FALSE);
  if (SUCCEEDED(hr)) hr = group->SetRemoved(TRUE);
  if (SUCCEEDED(hr)) hr = group->SetServer(nullptr);
  if (SUCCEEDED(hr)) hr = group->SetScanner(nullptr);
  return hr;
}

HRESULT COPCInternalServer::CreateGroupObject(IKeldaDAGroup** group) { return COPCGroup::Create(group); }

// Tries numbers from m_nameCounter upwards until a name is free. The counter rises by one per
// call, however many numbers were skipped: with the counter at 1 and $Group_1 taken, the result is
// $Group_2 and the counter becomes 2. The next call finds $Group_2 taken and returns $Group_3.
// _AddGroup already holds the group lock, which is entered again here.
std::wstring COPCInternalServer::GenerateGroupName(bool hidden) {
  CWriteLock lock(&m_groupLock);
  // The longest text is the seven characters of $Group_ plus at most eleven for an int, so 25 is
  // enough.
  wchar_t text[25];
  DWORD number = m_nameCounter;
  do {
    std::swprintf(text, 25, hidden ? L"$$%d" : L"$Group_%d", static_cast<int>(number++));
  } while (m_groups.count(text) != 0);
  ++m_nameCounter;
  return text;
}

HRESULT COPCInternalServer::_GetGroupByName(LPCWSTR name, REFIID riid, LPUNKNOWN* group) {
  m_client.Component()->CountCall(kCountGetGroupByName);
  if (group == nullptr) return E_INVALIDARG;
  *group = nullptr;
  if (name == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_groupLock);
  const auto it = m_groups.find(name);
  // An unknown name gets the same answer as a null one. The comparison is exact, including case.
  if (it == m_groups.end()) return E_INVALIDARG;
  // Done under the lock, so the group can't be removed before the caller has its reference.
  return it->second->QueryInterface(riid, reinterpret_cast<void**>(group));
}

HRESULT COPCInternalServer::_RemoveGroup(OPCHANDLE serverHandle, BOOL force) {
  m_client.Component()->CountCall(kCountRemoveGroup);
  CWriteLock lock(&m_groupLock);
  CComPtr<IKeldaDAGroup> group;
  // This lookup also refuses handles of groups that belong to another server object, so the table
  // removal below can't hit one of those.
  HRESULT hr = GetGroupByHandle(serverHandle, &group);
  if (FAILED(hr)) return hr;
  if (!GroupHandleTable().Remove(serverHandle)) return E_FAIL;
  CTaskMemText name;
  // The map is keyed by name, so the group is asked for its current one; RenameGroup keeps key and
  // group in step.
  hr = group->GetName(&name.p);
  if (FAILED(hr)) return hr;
  const auto it = m_groups.find(name.Text());
  if (it == m_groups.end()) return E_INVALIDARG;
  hr = ShutDownGroup(group);
  if (FAILED(hr)) return hr;
  m_groups.erase(it);
  // The map's reference is gone by now. Detach stops the smart pointer from releasing a second
  // time, and Release tells how many references others still hold. With one client pointer left
  // the count is 1 and the answer is OPC_S_INUSE unless forced; the group is out of the server
  // either way.
  const ULONG remaining = group.Detach()->Release();
  return !force && remaining != 0 ? OPC_S_INUSE : S_OK;
}

HRESULT COPCInternalServer::_CreateGroupEnumerator(OPCENUMSCOPE scope, REFIID riid, LPUNKNOWN* enumerator) {
  m_client.Component()->CountCall(kCountCreateGroupEnumerator);
  if (enumerator == nullptr) return E_INVALIDARG;
  *enumerator = nullptr;
  // Relies on the scope values being consecutive, with these two as the lowest and highest.
  if (scope < OPC_ENUM_PRIVATE_CONNECTIONS || scope > OPC_ENUM_ALL) return E_INVALIDARG;
  const bool publicOnly = scope == OPC_ENUM_PUBLIC_CONNECTIONS || scope == OPC_ENUM_PUBLIC;
  if (riid != IID_IEnumUnknown && riid != IID_IEnumString) return E_NOINTERFACE;
  std::vector<CComPtr<IKeldaDAGroup>> snapshot;
  {
    CReadLock lock(&m_groupLock);
    // S_FALSE comes with a null enumerator, so a caller must not rely on SUCCEEDED alone. Public
    // scopes end here whatever groups exist.
    if (publicOnly || m_groups.empty()) return S_FALSE;
    // The copies hold references, so a group removed in the meantime stays valid while the
    // enumerator is filled.
    for (const auto& entry : m_groups) snapshot.push_back(entry.second);
  }
  // Filled with the group lock left: the enumerator's lock comes before the groups' own.
  CComPtr<IKeldaEnumGroup> created;
  HRESULT hr = NewGroupEnumerator(&created);
  if (SUCCEEDED(hr)) hr = created->SetScope(scope);
  if (SUCCEEDED(hr)) {
    // SetGroups takes a plain pointer array; the references stay with the snapshot until this
    // method returns.
    std::vector<IKeldaDAGroup*> groups(snapshot.begin(), snapshot.end());
    hr = created->SetGroups(static_cast<DWORD>(groups.size()), groups.data());
  }
  if (SUCCEEDED(hr)) hr = created->SetServer(this);
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, reinterpret_cast<void**>(enumerator));
  return hr;
}

// IKeldaServer

STDMETHODIMP COPCInternalServer::RenameGroup(LPCWSTR oldName, LPCWSTR newName) {
  if (oldName == nullptr || newName == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_groupLock);
  // Must come before the duplicate check, which would find the group's own name taken. No lookup
  // has been made yet, so equal names succeed even if no such group exists.
  if (std::wcscmp(oldName, newName) == 0) return S_OK;
  const auto it = m_groups.find(oldName);
  if (it == m_groups.end()) return E_INVALIDARG;
  if (m_groups.count(newName) != 0) return OPC_E_DUPLICATENAME;
  // A map key can't be changed in place, so the entry is taken out and put in again. The lock
  // hides the gap from other threads.
  CComPtr<IKeldaDAGroup> group = std::move(it->second);
  m_groups.erase(it);
  const HRESULT hr = group->SetGroupName(newName);
  // If the group refuses the new name, it goes back under the old one, and key and group name
  // still agree.
  m_groups[SUCCEEDED(hr) ? newName : oldName] = group;
  return hr;
}

STDMETHODIMP COPCInternalServer::NewGroupEnumerator(IKeldaEnumGroup** enumerator) {
  return CreateComObject<COPCEnumGroup>(enumerator);
}

STDMETHODIMP COPCInternalServer::GetAddressSpace(IKeldaAddressSpace** addressSpace) {
  if (addressSpace == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_serverLock);
  return CopyInterface(m_addressSpace, reinterpret_cast<LPUNKNOWN*>(addressSpace));
}

STDMETHODIMP COPCInternalServer::GetConfiguration(IKeldaConfiguration** configuration) {
  if (configuration == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_serverLock);
  return CopyInterface(m_configuration, reinterpret_cast<LPUNKNOWN*>(configuration));
}

STDMETHODIMP COPCInternalServer::GetScanner(IKeldaScanner** scanner) {
  if (scanner == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_serverLock);
  return CopyInterface(m_scanner, reinterpret_cast<LPUNKNOWN*>(scanner));
}

STDMETHODIMP COPCInternalServer::GetComponent(IKeldaComponent** component) {
  if (component == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_serverLock);
  return CopyInterface(m_client.Component(), reinterpret_cast<LPUNKNOWN*>(component));
}

// Turns a handle into a referenced group, but only one of this server's. _RemoveGroup calls it
// with the group lock already held.
STDMETHODIMP COPCInternalServer::GetGroupByHandle(DWORD serverHandle, IKeldaDAGroup** group) {
  if (group == nullptr) return E_INVALIDARG;
  *group = nullptr;
  CReadLock lock(&m_groupLock);
  CComPtr<IUnknown> found;
  // The table stores plain IUnknown pointers, so the group interface has to be queried for next.
  if (!GroupHandleTable().Find(serverHandle, &found)) return OPC_E_INVALIDHANDLE;
  CComPtr<IKeldaDAGroup> candidate;
  if (FAILED(found->QueryInterface(IID_IKeldaDAGroup, reinterpret_cast<void**>(&candidate))))
    return OPC_E_INVALIDHANDLE;
  CComPtr<IKeldaServer> owner;
  const HRESULT hr = candidate->GetServer(&owner);
  if (FAILED(hr)) return hr;
  // The table also finds groups of other server objects; their handles are answered as if unknown.
  if (owner.p != static_cast<IKeldaServer*>(this)) return OPC_E_INVALIDHANDLE;
  *group = candidate.Detach();
  return S_OK;
}

STDMETHODIMP COPCInternalServer::SetLastUpdateTime(FILETIME time) {
  // FILETIME consists of two 32-bit halves, and without the lock _GetStatus could read one old and
  // one new half. A lock of its own keeps updates from waiting for group work.
  CWriteLock lock(&m_lastUpdateLock);
  m_lastUpdateTime = time;
  return S_OK;
}

STDMETHODIMP COPCInternalServer::SendShutdownRequest(LPCWSTR reason) {
  return NotifyShutdown(GetConnectionPoint(), reason);
}

STDMETHODIMP COPCInternalServer::AttachConfiguration(IKeldaConfiguration* configuration) {
  if (configuration == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_serverLock);
  CComPtr<IKeldaAddressSpace> addressSpace;
  // Fetched before any member changes, so a failure leaves the previous configuration and browse
  // position in place.
  const HRESULT hr = configuration->GetAddressSpace(&addressSpace);
  if (FAILED(hr)) return hr;
  m_configuration = configuration;
  m_addressSpace = addressSpace;
  // The old position refers to the address space just replaced.
  ResetBrowsePosition(addressSpace);
  std::vector<CComPtr<IKeldaDAGroup>> groups;
  {
    CReadLock groupLock(&m_groupLock);
    for (const auto& entry : m_groups) groups.push_back(entry.second);
  }
  // Called on a copy with this method's group lock released, though the server lock is still held.
  // The groups' answers don't affect the result.
  for (IKeldaDAGroup* group : groups) group->AttachConfiguration(configuration);
  return S_OK;
}

STDMETHODIMP COPCInternalServer::DisconnectGroups() {
  CReadLock serverLock(&m_serverLock);
  // A copy is needed because _RemoveGroup erases from m_groups, which would invalidate an iterator
  // over it.
  std::vector<CComPtr<IKeldaDAGroup>> groups;
  {
    CReadLock groupLock(&m_groupLock);
    for (const auto& entry : m_groups) groups.push_back(entry.second);
  }
  HRESULT result = S_OK;
  for (IKeldaDAGroup* group : groups) {
    DWORD handle = 0;
    // A braced list is evaluated from left to right, so the handle is filled in before
    // _RemoveGroup reads it. All four steps run even if one fails. The removal is forced, since
    // the reference held by the copy would otherwise give OPC_S_INUSE and turn the result into
    // S_FALSE.
    const HRESULT steps[] = {CoDisconnectObject(group, 0), group->GetServerGroupHandle(&handle), group->Disconnect(),
                             _RemoveGroup(handle, TRUE)};
    for (HRESULT hr : steps)
      if (hr != S_OK) result = S_FALSE;
  }
  return result;
}

HRESULT COPCInternalServer::_GetStatus(OPCSERVERSTATUS** ppServerStatus) {
  IKeldaComponent* component = m_client.Component();
  component->CountCall(kCountGetStatus);
  if (ppServerStatus == nullptr) return E_INVALIDARG;
  *ppServerStatus = nullptr;
  CReadLock lock(&m_serverLock);
  auto* status = static_cast<OPCSERVERSTATUS*>(CoTaskMemAlloc(sizeof(OPCSERVERSTATUS)));
  if (status == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  *status = {};
  {
    // The time and the group count are each read under their own short lock, so they may belong to
    // slightly different moments.
    CReadLock lastUpdate(&m_lastUpdateLock);
    status->ftLastUpdateTime = m_lastUpdateTime;
  }
  {
    CReadLock groups(&m_groupLock);
    status->dwGroupCount = static_cast<DWORD>(m_groups.size());
  }
  DWORD state = 0;
  HRESULT hr = component->GetCurrentTime(&status->ftCurrentTime);
  if (SUCCEEDED(hr)) hr = component->GetServerState(&state);
  if (SUCCEEDED(hr)) hr = component->GetStartTime(&status->ftStartTime);
  if (SUCCEEDED(hr)) hr = component->GetBandWidth(&status->dwBandWidth);
  if (SUCCEEDED(hr)) hr = component->GetVersion(&status->wMajorVersion, &status->wMinorVersion, &status->wBuildNumber);
  // The vendor text is fetched last, so when an earlier step fails only the structure itself has
  // to be freed.
  if (SUCCEEDED(hr)) hr = component->GetVendorInfo(&status->szVendorInfo);
  if (FAILED(hr)) {
    CoTaskMemFree(status);
    return hr;
  }
  status->dwServerState = static_cast<OPCSERVERSTATE>(state);
  *ppServerStatus = status;
  return S_OK;
}
