/*
 * Runs the Data Access side of the runtime: update-rate settings, named group definitions, and a
 * background poll that keeps marked items active without a client. OnStart reads the settings and
 * schedules a one-time start of the poll; that task walks the address space, sorts the polled
 * items into one definition per rate and creates a group from each on an internal server. m_lock
 * guards the poll state, the definitions and the address space, while the two rates are atomics. A
 * non-zero m_pollTask means that the poll is wanted, and StopBackgroundPoll clears it so that a
 * start in progress discards its work. Disconnect and OnStop both stop the poll, and the second
 * stop finds nothing left to release.
 */
#include "runtime/da/OPCDAComponent.h"

#include <cstdio>
#include <utility>

#include "platform/com/ComVariant.h"
#include "platform/com/objbase.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/StatisticsCounts.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/OPCScanner.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/scheduling/TaskScheduler.h"
#include "runtime/core/util/TimeUtils.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/IKeldaServer.h"
#include "runtime/da/OPCPublicGroupDefinition.h"
#include "runtime/da/OPCPublicItemDefinition.h"
#include "runtime/da/OPCServer.h"
#include "runtime/da/OPCSubscription.h"

namespace {

constexpr DWORD kPropertyBackgroundPoll = 5006;
constexpr DWORD kPropertyBackgroundPollRate = 5007;
constexpr DWORD kBranchHasPolledItems = 0x4;
constexpr LCID kPollLocale = 0x800;
// FILETIME counts in steps of 100 ns, so a millisecond is 10000 of them. The 64-bit type matters:
// a 32-bit product would overflow for delays above 429496 ms.
constexpr ULONGLONG kFileTimePerMillisecond = 10000;

// Gives a borrowed pointer, or null for a server object that does not implement IKeldaServer;
// callers treat null as nothing to do.
IKeldaServer* AsServer(COPCServerObjectBase* server) { return dynamic_cast<IKeldaServer*>(server); }

// The process's DA components, counted as every runtime class counts its instances; not published.
CInstanceCount g_daComponentCount;

}  // namespace

HRESULT COPCDAComponent::Create(IKeldaSubcomponent** subcomponent) {
  // Every group comes after its DA component: the scanner makes their subscriptions from here on.
  SetSubscriptionCreator(&COPCSubscription::CreateBound);
  return CreateComObject<COPCDAComponent>(subcomponent);
}

COPCDAComponent::COPCDAComponent() {
  InitializeCriticalSection(&m_lock);
  g_daComponentCount.Raise();
}

COPCDAComponent::~COPCDAComponent() {
  // Needed when the component goes without a completed OnStop. The body runs before the members
  // are destroyed, so the address space is still there to free its own position.
  if (m_rootPos != nullptr && m_addressSpace) m_addressSpace->FreeBranchPos(m_rootPos);
  DeleteCriticalSection(&m_lock);
  g_daComponentCount.Lower();
}

STDMETHODIMP COPCDAComponent::SetConfiguration(IKeldaConfiguration* configuration) {
  COPCSubcomponent::SetConfiguration(configuration);
  // The base class has stored the configuration by now.
  return ForEachServer([configuration](COPCServerObjectBase* server) {
    IKeldaServer* da = AsServer(server);
    return da != nullptr ? da->AttachConfiguration(configuration) : S_OK;
  });
}

STDMETHODIMP COPCDAComponent::Disconnect() {
  // First, so that no poll task starts after the clients were cut off and the poll server is gone
  // before the others are disconnected.
  StopBackgroundPoll();
  return ForEachServer([](COPCServerObjectBase* server) {
    IKeldaServer* da = AsServer(server);
    // The groups are removed while the object is still connected, and the object is cut off even
    // when that fails. A groups result other than S_OK is the one reported.
    const HRESULT groups = da != nullptr ? da->DisconnectGroups() : S_OK;
    const HRESULT object = CoDisconnectObject(server->GetIdentity(), 0);
    return groups != S_OK ? groups : object;
  });
}

HRESULT COPCDAComponent::ReadSettings() {
  IKeldaComponent* component = GetComponent();
  if (component == nullptr) return S_OK;
  // The present values are passed in, so a setting that ReadRegistryDword leaves unwritten is
  // stored back unchanged.
  DWORD minimum = m_minUpdateRate.load();
  DWORD preset = m_defaultUpdateRate.load();
  component->ReadRegistryDword(L"MinUpdateRate", &minimum);
  component->ReadRegistryDword(L"DefaultUpdateRate", &preset);
  m_minUpdateRate = minimum;
  // Goes through the setter so that a configured 0 becomes kDefaultUpdateRate (50).
  SetDefaultUpdateRate(preset);
  return S_OK;
}

STDMETHODIMP COPCDAComponent::GetBandWidth(DWORD* bandWidth) {
  if (bandWidth == nullptr) return E_INVALIDARG;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetBandWidth(bandWidth) : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetDefaultTimeBias(LONG* minutes) {
  if (minutes == nullptr) return E_INVALIDARG;
  return GetTimeZoneBias(minutes) ? S_OK : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetServerState(DWORD* state) {
  if (state == nullptr) return E_INVALIDARG;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetServerState(state) : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetMinUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  *rate = m_minUpdateRate.load();
  return S_OK;
}

STDMETHODIMP COPCDAComponent::GetDefaultUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  *rate = m_defaultUpdateRate.load();
  return S_OK;
}

STDMETHODIMP COPCDAComponent::SetMinUpdateRate(DWORD rate) {
  m_minUpdateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCDAComponent::SetDefaultUpdateRate(DWORD rate) {
  // A default of 0 would give a group that asks for the default rate an update task of period 0,
  // which runs once: after its initial update the group would send nothing more. The built-in rate
  // serves in its place.
  m_defaultUpdateRate = rate != 0 ? rate : kDefaultUpdateRate;
  return S_OK;
}

// Loads the poll settings and the root position under the lock, then leaves it before calling the
// hook, so an override of BeforeBackgroundPoll does not run with m_lock held. A failing hook
// prevents the scheduling.
HRESULT COPCDAComponent::OnStart() {
  IKeldaComponent* component = GetComponent();
  IKeldaConfiguration* configuration = GetConfiguration();
  {
    CWriteLock lock(&m_lock);
    if (component != nullptr) {
      // The results are not checked: a getter that writes nothing leaves the member's initial
      // value, which is poll off, rate 500 and delay 1000 ms.
      component->GetBackgroundPoll(&m_backgroundPoll);
      component->GetBackgroundPollRate(&m_backgroundPollRate);
      component->GetBackgroundPollDelay(&m_backgroundPollDelay);
    }
    if (configuration != nullptr) {
      HRESULT hr = configuration->GetAddressSpace(&m_addressSpace);
      if (SUCCEEDED(hr) && m_addressSpace) hr = m_addressSpace->GetRootPos(&m_rootPos);
      if (FAILED(hr)) return hr;
    }
  }
  HRESULT hr = BeforeBackgroundPoll();
  if (SUCCEEDED(hr)) hr = ScheduleBackgroundPoll();
  // ScheduleBackgroundPoll answers S_FALSE when the poll is off, which is a normal start and is
  // turned into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT COPCDAComponent::OnStop() {
  std::map<std::wstring, CComPtr<IKeldaPublicGroupDefinition>> definitions;  // released with no lock held
  {
    CWriteLock lock(&m_lock);
    definitions.swap(m_definitions);
  }
  StopBackgroundPoll();
  CWriteLock lock(&m_lock);
  // The position belongs to the address space and must be freed before that reference is dropped.
  // Clearing both members keeps the destructor from freeing the position again.
  if (m_rootPos != nullptr && m_addressSpace) m_addressSpace->FreeBranchPos(m_rootPos);
  m_rootPos = nullptr;
  m_addressSpace.Release();
  return S_OK;
}

STDMETHODIMP COPCDAComponent::CreateInternalServer(IOPCServer** server) {
  return CreateComObject<COPCInternalServer>(server);
}

// Holds the lock across AddTimedCallback on purpose: a task that fires at once waits in
// StartBackgroundPoll until m_pollTask is filled in, and so does not mistake itself for a stopped
// one.
HRESULT COPCDAComponent::ScheduleBackgroundPoll() {
  CWriteLock lock(&m_lock);
  if (m_backgroundPoll == 0) return S_FALSE;
  CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  // With the initial delay of 1000 ms this adds 1000 * 10000 = 10000000 steps, one second from
  // now.
  const FILETIME dueTime =
      FileTimeFromValue(GetCurrentFileTimeValue() + m_backgroundPollDelay * kFileTimePerMillisecond);
  if (scheduler == nullptr ||
      !scheduler->AddTimedCallback(&StartBackgroundPollTask, this, &dueTime, 0, &m_pollTask,
                                   static_cast<IKeldaSubcomponent*>(this)))
    return E_FAIL;
  return S_OK;
}

DWORD COPCDAComponent::StartBackgroundPollTask(void* context) {
  // The context was passed as a COPCDAComponent pointer and must be cast back to exactly that
  // type, because the class has several bases at different addresses. The result of the start is
  // dropped; a failed start just leaves no poll server.
  static_cast<COPCDAComponent*>(context)->StartBackgroundPoll();
  return 0;
}

// The poll server and its groups are made without the DA component's lock: the server object
// finds the component through the module, whose lock a stopping runtime holds while it waits for
// this lock. They are installed only when the poll was not stopped meanwhile.
HRESULT COPCDAComponent::StartBackgroundPoll() {
  CComPtr<IKeldaAddressSpace> addressSpace;
  COPCBranchPos* root = nullptr;
  {
    CWriteLock lock(&m_lock);
    // The poll was stopped between the moment the task fired and the moment it got the lock.
    if (m_pollTask == 0) return S_FALSE;
    addressSpace = m_addressSpace;
    // The walk below runs unlocked, so it needs its own reference and its own copy of the root:
    // OnStop may free m_rootPos meanwhile. Without a root nothing is collected, and the server is
    // created with no groups.
    if (addressSpace && m_rootPos != nullptr && FAILED(addressSpace->CloneBranchPos(m_rootPos, &root))) root = nullptr;
  }
  PollGroups definitions;
  HRESULT hr = S_OK;
  if (root != nullptr) {
    hr = CollectPollItems(addressSpace, root, root, &definitions);
    addressSpace->FreeBranchPos(root);
  }
  CComPtr<IOPCServer> server;
  std::map<std::wstring, CComPtr<IOPCItemMgt>> groups;
  if (SUCCEEDED(hr)) hr = CreateInternalServer(&server);
  // The first failure ends the loop and abandons the whole poll; no partial set of groups is
  // installed. Writing through .p lets the map entry own the returned group.
  for (auto it = definitions.begin(); SUCCEEDED(hr) && it != definitions.end(); ++it) {
    DWORD handle = 0;
    hr = it->second->CreateGroup(server, &handle, &groups[it->first].p);
  }
  if (FAILED(hr)) return hr;  // the locals take the groups and the server with them
  CWriteLock lock(&m_lock);
  // Second check of the same mark, as a stop may have come during the walk. Returning here
  // releases the new groups and server through the locals, after the lock is left.
  if (m_pollTask == 0) return S_FALSE;
  // Entered only now, so that a poll stopped meanwhile leaves no definitions behind.
  for (const auto& [name, definition] : definitions) m_definitions[name] = definition;
  m_pollServer = server;
  m_pollGroups.swap(groups);
  return S_OK;
}

// Walks depth first: the leaves of a branch, then its child branches by recursion. The root is
// handed down unchanged because AddPollItem needs it to form item IDs. Groups collected before a
// failure stay in the map, and the caller discards them.
HRESULT COPCDAComponent::CollectPollItems(IKeldaAddressSpace* addressSpace, COPCBranchPos* root,
                                          COPCBranchPos* branch, PollGroups* groups) {
  DWORD flags = 0;
  HRESULT hr = addressSpace->GetBranchPosFlags(branch, &flags);
  if (FAILED(hr)) return hr;
  // Prunes the whole subtree, so a polled item is found only if each branch from the root down to
  // it carries the flag.
  if ((flags & kBranchHasPolledItems) == 0) return S_OK;
  COPCLeafPos* leaf = nullptr;
  hr = addressSpace->FirstLeafPos(branch, &leaf);
  while (hr == S_OK && leaf != nullptr) {
    hr = AddPollItem(addressSpace, root, leaf, groups);
    COPCLeafPos* next = nullptr;
    // The successor is fetched before the current position is freed, since the search starts from
    // it. After a failure next stays null and the loop ends, with the position still freed.
    if (SUCCEEDED(hr)) hr = addressSpace->NextLeafPos(leaf, &next);
    addressSpace->FreeLeafPos(leaf);
    leaf = next;
  }
  // OPC_E_NOBUFFERING ends the leaves without counting as an error, and the child branches are
  // still visited.
  if (FAILED(hr) && hr != OPC_E_NOBUFFERING) return hr;
  COPCBranchPos* child = nullptr;
  hr = addressSpace->FirstBranchPos(branch, &child);
  while (hr == S_OK && child != nullptr) {
    hr = CollectPollItems(addressSpace, root, child, groups);
    COPCBranchPos* next = nullptr;
    if (hr == S_OK) hr = addressSpace->NextBranchPos(child, &next);
    addressSpace->FreeBranchPos(child);
    child = next;
  }
  // The same code, or S_FALSE from the enumeration, becomes S_OK. The parent's loop goes on only
  // for S_OK, so anything else would cut off the remaining siblings.
  return hr == OPC_E_NOBUFFERING || SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT COPCDAComponent::ReadLeafProperty(IKeldaAddressSpace* addressSpace, COPCLeafPos* leaf, DWORD propertyId,
                                          VARTYPE type, VARIANT* value) {
  CComVariant read;
  HRESULT hr = addressSpace->GetPropertyValue(leaf, propertyId, kPollLocale, &read);
  // A missing property is an ordinary case for an item, so it is kept apart from real failures;
  // value is not written.
  if (hr == OPC_E_INVALID_PID) return S_FALSE;
  if (FAILED(hr)) return hr;
  // A value that cannot be converted is returned as an error, which AddPollItem passes on and
  // which ends the walk.
  return VariantChangeType(value, &read, 0, type);
}

HRESULT COPCDAComponent::AddPollItem(IKeldaAddressSpace* addressSpace, COPCBranchPos* root, COPCLeafPos* leaf,
                                     PollGroups* groups) {
  CComVariant polled;
  HRESULT hr = ReadLeafProperty(addressSpace, leaf, kPropertyBackgroundPoll, VT_BOOL, &polled);
  // Covers both S_FALSE, an item without the property, and errors. CollectPollItems goes on after
  // the first and stops after the second.
  if (hr != S_OK) return hr;
  if (polled.boolVal == VARIANT_FALSE) return S_OK;
  DWORD rate = 0;
  CComVariant itemRate;
  {
    // Held only for this read, as the walk itself runs without the lock.
    CWriteLock lock(&m_lock);
    rate = m_backgroundPollRate;
  }
  hr = ReadLeafProperty(addressSpace, leaf, kPropertyBackgroundPollRate, VT_I4, &itemRate);
  if (FAILED(hr)) return hr;
  // The item's own rate wins when it is present and not 0. With a component rate of 500, an item
  // rate of 250 gives 250, while 0 or no property gives 500.
  if (hr == S_OK && itemRate.lVal != 0) rate = static_cast<DWORD>(itemRate.lVal);
  CComPtr<IKeldaPublicGroupDefinition> definition;
  hr = GetPollGroupDefinition(rate, groups, &definition);
  if (FAILED(hr)) return hr;
  CTaskMemText itemID;
  hr = addressSpace->GetLeafPosItemID(root, leaf, &itemID.p);
  return FAILED(hr) ? hr : AddPollItemDefinition(definition, itemID.Text());
}

HRESULT COPCDAComponent::GetPollGroupDefinition(DWORD rate, PollGroups* groups,
                                                IKeldaPublicGroupDefinition** definition) {
  const std::wstring name = FormatPollGroupName(rate);
  // Indexing creates an empty entry for a new rate, and the reference lets it be filled in place.
  // Items of equal rate format to the same name and so share one definition.
  CComPtr<IKeldaPublicGroupDefinition>& entry = (*groups)[name];
  if (!entry) {
    CComPtr<IKeldaPublicGroupDefinition> created;
    HRESULT hr = CreateComObject<COPCPublicGroupDefinition>(&created);
    if (SUCCEEDED(hr)) hr = created->SetName(name.c_str());
    // Not public, so RemoveDefinition will refuse to take it out once it is installed in
    // m_definitions.
    if (SUCCEEDED(hr)) hr = created->SetPublic(FALSE);
    if (SUCCEEDED(hr)) hr = created->SetUpdateRate(rate);
    if (SUCCEEDED(hr)) hr = created->SetBackgroundClient(TRUE);
    if (FAILED(hr)) {
      // Removes the empty entry again, so that the map holds no null definition;
      // StartBackgroundPoll calls through each one unchecked.
      groups->erase(name);
      return hr;
    }
    entry = created;
  }
  return entry.CopyTo(definition);
}

HRESULT COPCDAComponent::AddPollItemDefinition(IKeldaPublicGroupDefinition* definition, LPCWSTR itemID) {
  CComPtr<IKeldaPublicItemDefinition> item;
  HRESULT hr = CreateComObject<COPCPublicItemDefinition>(&item);
  // Only the item ID is set; the rest stays as a new item definition has it.
  if (SUCCEEDED(hr)) hr = item->SetItemID(itemID);
  return FAILED(hr) ? hr : definition->AddItem(item);
}

STDMETHODIMP COPCDAComponent::AddDefinition(IKeldaPublicGroupDefinition* definition) {
  if (definition == nullptr) return E_INVALIDARG;
  CTaskMemText name;
  // The definition is asked for its name before the lock is taken, so no call into it is made
  // under m_lock.
  const HRESULT hr = definition->GetName(&name.p);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  // emplace keeps an existing entry of that name. Poll groups share this map, so their names count
  // as taken too.
  if (!m_definitions.emplace(name.Text(), definition).second) return OPC_E_DUPLICATENAME;
  return S_OK;
}

STDMETHODIMP COPCDAComponent::RemoveDefinition(LPCWSTR name) {
  CComPtr<IKeldaPublicGroupDefinition> removed;  // released after the lock is left
  CWriteLock lock(&m_lock);
  // A null name is looked up as the empty string, because a std::wstring key cannot be built from
  // null.
  const auto it = m_definitions.find(name != nullptr ? name : L"");
  if (it == m_definitions.end()) return E_FAIL;
  BOOL isPublic = FALSE;
  const HRESULT hr = it->second->GetPublic(&isPublic);
  if (FAILED(hr)) return hr;
  // An unknown name and a definition that is not public both give E_FAIL, so the caller cannot
  // tell them apart.
  if (!isPublic) return E_FAIL;
  removed = std::move(it->second);
  m_definitions.erase(it);
  return S_OK;
}

STDMETHODIMP COPCDAComponent::FindDefinition(LPCWSTR name, IKeldaPublicGroupDefinition** definition) {
  if (definition == nullptr) return E_INVALIDARG;
  *definition = nullptr;
  CWriteLock lock(&m_lock);
  const auto it = m_definitions.find(name != nullptr ? name : L"");
  // The copy takes the caller's reference while the lock is held, so a removal on another thread
  // cannot release the definition in between.
  return it == m_definitions.end() ? E_FAIL : it->second.CopyTo(definition);
}

HRESULT COPCDAComponent::StopBackgroundPoll() {
  std::map<std::wstring, CComPtr<IOPCItemMgt>> groups;
  CComPtr<IOPCServer> server;
  {
    CWriteLock lock(&m_lock);
    // With the setting off nothing was ever scheduled, so there is nothing to undo.
    if (m_backgroundPoll == 0) return S_FALSE;
    if (m_pollTask != 0) {
      if (CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler)) scheduler->RemoveTask(m_pollTask);
      // Cleared even when no scheduler is found, because this zero is what tells a
      // StartBackgroundPoll already under way not to install its groups.
      m_pollTask = 0;
    }
    // Ownership moves to the locals under the lock, and the members are left empty, so a repeated
    // stop is harmless.
    groups.swap(m_pollGroups);
    server.Attach(m_pollServer.Detach());
  }
  return S_OK;  // the poll groups and their server go here, with no lock held
}

std::wstring COPCDAComponent::FormatPollGroupName(DWORD rate) {
  wchar_t name[51];
  // Ten digits hold the largest DWORD, 4294967295, so the name is 16 + 10 characters and fits the
  // 51 with its terminator. Rate 500 gives $BackgroundPoll_0000000500. The zero padding makes name
  // order in the maps the same as rate order.
  std::swprintf(name, 51, L"$BackgroundPoll_%010u", rate);
  return name;
}

// Returns copies in ascending order of rate; the list is empty until a start has installed its
// groups.
std::vector<std::wstring> COPCDAComponent::GetPollGroupNames() {
  CWriteLock lock(&m_lock);
  std::vector<std::wstring> names;
  for (const auto& entry : m_pollGroups) names.push_back(entry.first);
  return names;
}

// True from the moment a start has installed its server until the poll is stopped, even if no item
// is polled.
bool COPCDAComponent::HasPollServer() {
  CWriteLock lock(&m_lock);
  return static_cast<bool>(m_pollServer);
}

// Stays true after the task has run, since only StopBackgroundPoll clears the id. It therefore
// does not tell whether the groups exist yet.
bool COPCDAComponent::HasPollTask() {
  CWriteLock lock(&m_lock);
  return m_pollTask != 0;
}
