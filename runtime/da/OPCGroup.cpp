/*
 * Implements a group of data items that a client reads and is notified through. Client calls enter
 * traced wrappers and continue in bodies that check arguments, take locks and do the work; rate,
 * deadband, client handle and activity live in a subscription made by the scanner, not in the
 * group. Components and scanner have to be set before the server, because attaching to it creates
 * and configures that subscription. Items are then resolved in the address space, bound to a tag,
 * entered in the group's set and the handle table, and joined to the subscription when active. The
 * state lock is taken before the items lock.
 */
#include "runtime/da/OPCGroup.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/objbase.h"
#include "runtime/addressspace/AddressSpaceLock.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/values/OPCStructUtils.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/tags/ResolvedItemPath.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/ClientArray.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/OPCDeletableObject.h"
#include "runtime/da/OPCEnumItem.h"
#include "runtime/da/OPCItem.h"
#include "runtime/da/ServerHandleTable.h"

namespace {

// The kCount ids go to CountCall, one per client call; the last three go to AddToCounter with a
// number of items.
enum EGroupCounter : DWORD {
  kCountAddItems = 90,
  kCountValidateItems = 91,
  kCountRemoveItems = 92,
  kCountSetActiveState = 93,
  kCountSetClientHandles = 94,
  kCountSetDatatypes = 95,
  kCountCreateEnumerator = 96,
  kCountGetState = 97,
  kCountSetState = 98,
  kCountSetName = 99,
  kCountCloneGroup = 100,
  kCountGetPublicState = 101,
  kCountMoveToPublic = 102,
  kCountEnumConnectionPoints = 124,
  kCountFindConnectionPoint = 125,
  kCountSetKeepAlive = 134,
  kCountGetKeepAlive = 135,
  kCountSetItemDeadband = 141,
  kCountGetItemDeadband = 142,
  kCountClearItemDeadband = 143,
  kCounterItemAddTotal = 158,
  kCounterItemAddAccepted = 159,
  kCounterItemAddRejected = 160,
};

// Lies outside the 0 to 100 that IsPercent accepts, so no deadband a client sets can be mistaken
// for it; 0 is a real deadband.
constexpr FLOAT kNoItemDeadband = -1.0f;

// One batch of item changes of a subscription, closed when it goes out of scope.
class CSubscriptionBatch {
 public:
  // With a null subscription the batch does nothing, which lets callers choose at run time whether
  // to open one.
  explicit CSubscriptionBatch(IKeldaSubscription* subscription) : m_subscription(subscription) {
    if (m_subscription != nullptr) m_subscription->LockItems();
  }
  ~CSubscriptionBatch() {
    if (m_subscription != nullptr) m_subscription->UnlockItems();
  }
  // A copy would call UnlockItems a second time for one LockItems.
  CSubscriptionBatch(const CSubscriptionBatch&) = delete;
  CSubscriptionBatch& operator=(const CSubscriptionBatch&) = delete;

 private:
  // Holds no reference. The batches of the add and handle calls are opened under the group's state
  // lock, which keeps the subscription in place until they close.
  IKeldaSubscription* m_subscription;
};

// A NaN passes both range comparisons; taken as a deadband, every change test against it is
// false and the group or item would never report a change again.
bool IsPercent(FLOAT value) { return std::isfinite(value) && value >= 0.0f && value <= 100.0f; }

// The most item IDs resolved under one hold of the address-space lock.
constexpr DWORD kResolvedSlice = 1024;

}  // namespace

// The object is made through the deletable wrapper, so interface queries on it fail once the group
// is removed. The AddRef at the end is the caller's reference.
HRESULT COPCGroup::Create(IKeldaDAGroup** group) {
  if (group == nullptr) return E_POINTER;
  *group = nullptr;
  COPCDeletableObject<COPCGroup>* created = nullptr;
  const HRESULT hr = TrackOutOfMemory(COPCDeletableObject<COPCGroup>::CreateInstance(&created));
  if (FAILED(hr)) return hr;
  *group = static_cast<IKeldaDAGroup*>(created);
  (*group)->AddRef();
  return S_OK;
}

COPCGroup::COPCGroup() {
  InitializeCriticalSection(&m_stateLock);
  InitializeCriticalSection(&m_itemsLock);
  InitializeCriticalSection(&m_requestLock);
  ObjectCount(kObjectGroup).Raise();
}

// The order matters: requests and items are cleared while the subscription, the scanner and the
// locks still exist, then the subscription forgets the group before the scanner drops it. The
// locks go last because SetRemoved takes them.
COPCGroup::~COPCGroup() {
  SetRemoved(TRUE);
  if (m_subscription) {
    m_subscription->SetGroup(nullptr);
    if (m_scanner) m_scanner->RemoveSubscription(m_subscription);
  }
  DeleteCriticalSection(&m_requestLock);
  DeleteCriticalSection(&m_itemsLock);
  DeleteCriticalSection(&m_stateLock);
  ObjectCount(kObjectGroup).Lower();
}

// Server and handle are copied under the lock and the server is called after it is left, because
// the server's own group lock comes before a group's locks. The tear-offs are released here,
// before the destructor runs.
void COPCGroup::FinalRelease() {
  IKeldaServer* server = nullptr;
  DWORD handle = 0;
  {
    CReadLock lock(&m_stateLock);
    server = m_server;
    handle = m_serverHandle;
  }
  if (server != nullptr) server->NoOperation(handle);
  m_dataTearOff.Release();
  m_asyncIO.Release();
}

void COPCGroup::Count(DWORD counterId) {
  if (m_component) m_component->CountCall(counterId);
}

// Returns a counted pointer, so the caller can go on using the subscription after the lock is
// left, even if Detach takes it from the group meanwhile.
CComPtr<IKeldaSubscription> COPCGroup::Subscription() {
  CReadLock lock(&m_stateLock);
  return m_subscription;
}

// IOPCGroupStateMgt

STDMETHODIMP COPCGroup::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                                 FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                                 OPCHANDLE* phServerGroup) {
  // The lambda carries the arguments to the underscored body of the same name, which does the
  // counting and checking. The other wrappers below follow the same pattern.
  return TracedCall(m_component, L"IOPCGroupStateMgt::GetState", [&] {
    return _GetState(pUpdateRate, pActive, ppName, pTimeBias, pPercentDeadband, pLCID, phClientGroup, phServerGroup);
  });
}

STDMETHODIMP COPCGroup::SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive,
                                 LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) {
  return TracedCall(m_component, L"IOPCGroupStateMgt::SetState", [&] {
    return _SetState(pRequestedUpdateRate, pRevisedUpdateRate, pActive, pTimeBias, pPercentDeadband, pLCID,
                     phClientGroup);
  });
}

STDMETHODIMP COPCGroup::SetName(LPCWSTR szName) {
  return TracedCall(m_component, L"IOPCGroupStateMgt::SetName", [&] { return _SetName(szName); });
}

STDMETHODIMP COPCGroup::CloneGroup(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) {
  return TracedCall(m_component, L"IOPCGroupStateMgt::CloneGroup", [&] { return _CloneGroup(szName, riid, ppUnk); });
}

STDMETHODIMP COPCGroup::SetKeepAlive(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime) {
  return TracedCall(m_component, L"IOPCGroupStateMgt2::SetKeepAlive",
                    [&] { return _SetKeepAlive(dwKeepAliveTime, pdwRevisedKeepAliveTime); });
}

STDMETHODIMP COPCGroup::GetKeepAlive(DWORD* pdwKeepAliveTime) {
  return TracedCall(m_component, L"IOPCGroupStateMgt2::GetKeepAlive", [&] { return _GetKeepAlive(pdwKeepAliveTime); });
}

HRESULT COPCGroup::_GetState(DWORD* updateRate, BOOL* active, LPWSTR* name, LONG* timeBias, FLOAT* percentDeadband,
                             DWORD* locale, OPCHANDLE* clientGroup, OPCHANDLE* serverGroup) {
  Count(kCountGetState);
  if (updateRate == nullptr || active == nullptr || name == nullptr || timeBias == nullptr ||
      percentDeadband == nullptr || locale == nullptr || clientGroup == nullptr || serverGroup == nullptr)
    return E_INVALIDARG;
  // From here the state stays fixed until the return. The outputs are cleared before the first
  // test of the group, so a removed group answers E_FAIL with zeros rather than with whatever the
  // client had there.
  CReadLock lock(&m_stateLock);
  *updateRate = 0;
  *active = FALSE;
  *name = nullptr;
  *timeBias = 0;
  *percentDeadband = 0.0f;
  *locale = 0;
  *clientGroup = 0;
  *serverGroup = 0;
  if (m_removed) return E_FAIL;
  // A group that is not attached to a server, or was detached, has no subscription and so no rate,
  // deadband or client handle to report.
  if (!m_subscription) return E_NOINTERFACE;
  HRESULT hr = m_subscription->GetUpdateRate(updateRate);
  if (FAILED(hr)) return hr;
  *active = m_subscription->IsInactive() == S_FALSE ? TRUE : FALSE;
  *timeBias = m_timeBias;
  hr = m_subscription->GetPercentDeadband(percentDeadband);
  if (FAILED(hr)) return hr;
  *locale = m_locale;
  hr = m_subscription->GetClientGroupHandle(clientGroup);
  if (FAILED(hr)) return hr;
  *serverGroup = m_serverHandle;
  // The name comes last because it is the one output that allocates: an earlier failure returns
  // with nothing for the client to free.
  return CopyToTaskMemString(m_name.c_str(), name, FALSE);
}

// A null pointer leaves that setting as it is; only revisedRate is required. The settings are
// applied one after another and a failure ends the call there, so the ones before it stay changed.
HRESULT COPCGroup::_SetState(const DWORD* requestedRate, DWORD* revisedRate, const BOOL* active, const LONG* timeBias,
                             const FLOAT* percentDeadband, const DWORD* locale, const OPCHANDLE* clientGroup) {
  Count(kCountSetState);
  if (IsRemoved() == S_OK) return E_FAIL;
  if (revisedRate == nullptr) return E_INVALIDARG;
  // Tested before the first change, so a bad deadband does not leave a new update rate behind.
  if (percentDeadband != nullptr && !IsPercent(*percentDeadband)) return E_INVALIDARG;
  if (requestedRate != nullptr) {
    const HRESULT hr = SetUpdateRate(*requestedRate);
    if (FAILED(hr)) return hr;
  }
  if (timeBias != nullptr) SetTimeBias(*timeBias);
  CComPtr<IKeldaSubscription> subscription = Subscription();
  if (!subscription) return E_NOINTERFACE;
  if (percentDeadband != nullptr) {
    const HRESULT hr = subscription->SetPercentDeadband(*percentDeadband);
    if (FAILED(hr)) return hr;
  }
  if (locale != nullptr) SetLocaleID(*locale);
  if (clientGroup != nullptr) {
    const HRESULT hr = subscription->SetClientGroupHandle(*clientGroup);
    if (FAILED(hr)) return hr;
  }
  // Read back from the subscription, which may have settled on another rate than the one asked
  // for. It is reported even when the client asked for no change.
  DWORD revised = 0;
  HRESULT hr = subscription->GetUpdateRate(&revised);
  if (FAILED(hr)) return hr;
  // Activation is the last change, so a group switched on by this call starts with its new rate,
  // deadband, locale and client handle.
  if (active != nullptr) {
    hr = subscription->SetActive(*active);
    if (FAILED(hr)) return hr;
  }
  *revisedRate = revised;
  // A success code, not a failure: asking for 50 and getting 100 returns OPC_S_UNSUPPORTEDRATE
  // with *revisedRate at 100. Without a requested rate the answer is S_OK.
  return requestedRate != nullptr && *requestedRate != revised ? OPC_S_UNSUPPORTEDRATE : S_OK;
}

// Does not change m_name itself: the rename is passed to the server together with the current
// name. Both are copied under the lock, which is left before the call, since the server's group
// lock comes first in the lock order.
HRESULT COPCGroup::_SetName(LPCWSTR name) {
  Count(kCountSetName);
  std::wstring current;
  CComPtr<IKeldaServer> server;
  {
    CWriteLock lock(&m_stateLock);
    if (m_removed) return E_FAIL;
    if (name == nullptr || *name == L'\0') return E_INVALIDARG;
    if (m_server == nullptr) return E_FAIL;
    current = m_name;
    server = m_server;
  }
  return server->RenameGroup(current.c_str(), name);
}

HRESULT COPCGroup::_GetState(BOOL* isPublic) {
  Count(kCountGetPublicState);
  CReadLock lock(&m_stateLock);
  if (m_removed) return E_FAIL;
  if (isPublic == nullptr) return E_INVALIDARG;
  *isPublic = m_public;
  return S_OK;
}

// Works once: a group that is already public answers E_FAIL. While m_public is set, AddItems,
// ValidateItems and RemoveItems are refused with OPC_E_PUBLIC.
HRESULT COPCGroup::_MoveToPublic() {
  Count(kCountMoveToPublic);
  CWriteLock lock(&m_stateLock);
  if (m_removed || m_public) return E_FAIL;
  m_public = TRUE;
  return S_OK;
}

// Makes the copy through the server's ordinary AddGroup, then adds this group's items to it. If a
// step after AddGroup fails, the new group is removed again, so the client gets a complete clone
// or none.
HRESULT COPCGroup::_CloneGroup(LPCWSTR name, REFIID riid, LPUNKNOWN* group) {
  Count(kCountCloneGroup);
  if (group == nullptr) return E_INVALIDARG;
  *group = nullptr;
  // The state is copied under the state lock and the server is called without it: the server's
  // group lock comes before a group's locks.
  CComPtr<IOPCServer> server;
  DWORD rate = 0;
  FLOAT deadband = 0.0f;
  DWORD clientHandle = 0;
  LONG timeBias = 0;
  LCID locale = 0;
  {
    CReadLock lock(&m_stateLock);
    if (m_removed || m_server == nullptr || !m_subscription) return E_FAIL;
    // The query takes a reference while the lock still holds the server in place, so it can be
    // called after the block.
    HRESULT hr = m_server->QueryInterface(IID_IOPCServer, reinterpret_cast<void**>(&server));
    if (SUCCEEDED(hr)) hr = m_subscription->GetUpdateRate(&rate);
    if (SUCCEEDED(hr)) hr = m_subscription->GetPercentDeadband(&deadband);
    if (SUCCEEDED(hr)) hr = m_subscription->GetClientGroupHandle(&clientHandle);
    if (FAILED(hr)) return hr;
    timeBias = m_timeBias;
    locale = m_locale;
  }
  OPCHANDLE serverHandle = 0;
  DWORD revised = 0;
  CComPtr<IUnknown> clone;
  // The clone starts inactive whatever the state of this group, while rate, client handle, time
  // bias, deadband and locale are carried over. The name goes to the server as the client gave it.
  HRESULT hr = server->AddGroup(name, FALSE, rate, clientHandle, &timeBias, &deadband, locale, &serverHandle, &revised,
                                IID_IOPCItemMgt, &clone);
  if (FAILED(hr)) return hr;
  hr = clone->QueryInterface(riid, reinterpret_cast<void**>(group));
  // An object that answers an unknown interface with E_INVALIDARG is reported to the client as not
  // having the interface.
  if (hr == E_INVALIDARG) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = CopyItemsTo(clone);
  if (FAILED(hr)) {
    // Set when the query succeeded and the item copy failed. The client's reference goes first,
    // then the server drops the group by the handle it gave out.
    if (*group != nullptr) (*group)->Release();
    *group = nullptr;
    server->RemoveGroup(serverHandle, FALSE);
    return hr;
  }
  return S_OK;
}

// Works in two steps. The items are described under this group's items lock, and the clone is
// called after that lock is left, because its AddItems takes locks of its own. An item that cannot
// be described fails the copy, unlike one that the clone refuses.
HRESULT COPCGroup::CopyItemsTo(IUnknown* clone) {
  CComPtr<IOPCItemMgt> target;
  HRESULT hr = clone->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&target));
  if (FAILED(hr)) return hr;
  std::vector<OPCITEMDEF> definitions;
  // Frees the texts of the definitions however the copy ends.
  struct SDefinitionTexts {
    std::vector<OPCITEMDEF>& definitions;
    ~SDefinitionTexts() {
      for (OPCITEMDEF& definition : definitions) FreeItemDef(&definition);
    }
  } texts{definitions};
  {
    CReadLock lock(&m_itemsLock);
    definitions.reserve(m_items.size());
    for (IKeldaDAItem* item : m_items.Items()) {
      OPCITEMDEF& definition = definitions.emplace_back();
      // Initialised before anything can fail, because the definition is already in the vector and
      // its texts will be freed even if it is half filled.
      InitItemDef(&definition);
      CComPtr<IKeldaTag> tag;
      hr = item->GetTag(&tag);
      if (SUCCEEDED(hr)) hr = tag->GetAccessPath(&definition.szAccessPath);
      if (SUCCEEDED(hr)) hr = item->GetItemID(&definition.szItemID);
      if (SUCCEEDED(hr)) definition.bActive = item->IsInactive() == S_FALSE ? TRUE : FALSE;
      if (SUCCEEDED(hr)) hr = item->GetClientHandle(&definition.hClient);
      if (SUCCEEDED(hr)) hr = item->GetRequestedType(&definition.vtRequestedDataType);
      if (FAILED(hr)) return hr;
    }
  }
  // AddItems refuses a count of 0 with E_INVALIDARG, so a group without items is finished here.
  if (definitions.empty()) return S_OK;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // Items the clone refuses are left out of it; its answer is not the clone's.
  target->AddItems(static_cast<DWORD>(definitions.size()), definitions.data(), &results, &errors);
  // Both pointers are still null if AddItems failed as a whole, which CoTaskMemFree accepts.
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return S_OK;
}

STDMETHODIMP COPCGroup::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  return TracedCall(m_component, L"IConnectionPointContainer::EnumConnectionPoints",
                    [&] { return _EnumConnectionPoints(ppEnum); });
}

STDMETHODIMP COPCGroup::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  return TracedCall(m_component, L"IConnectionPointContainer::FindConnectionPoint",
                    [&] { return _FindConnectionPoint(riid, ppCP); });
}

// The group has no connection points of its own: it passes on those of its subscription object.
// They are gone after a detach, and the call then answers E_FAIL.
HRESULT COPCGroup::_EnumConnectionPoints(IEnumConnectionPoints** points) {
  Count(kCountEnumConnectionPoints);
  if (points == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *points = nullptr;
  if (m_removed || !m_subscriptionPoints) return E_FAIL;
  return m_subscriptionPoints->EnumConnectionPoints(points);
}

HRESULT COPCGroup::_FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  Count(kCountFindConnectionPoint);
  if (point == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *point = nullptr;
  if (m_removed || !m_subscriptionPoints) return E_FAIL;
  return m_subscriptionPoints->FindConnectionPoint(riid, point);
}

HRESULT COPCGroup::_SetKeepAlive(DWORD keepAlive, DWORD* revised) {
  Count(kCountSetKeepAlive);
  CWriteLock lock(&m_stateLock);
  if (!m_subscription) return E_FAIL;
  return m_subscription->SetKeepAlive(keepAlive, revised);
}

HRESULT COPCGroup::_GetKeepAlive(DWORD* keepAlive) {
  Count(kCountGetKeepAlive);
  CReadLock lock(&m_stateLock);
  if (!m_subscription) return E_FAIL;
  return m_subscription->GetKeepAlive(keepAlive);
}

// IKeldaGroup

STDMETHODIMP COPCGroup::GetItemAt(DWORD count, const DWORD* serverHandles, IKeldaItem** items, DWORD index,
                                  DWORD* clientHandle, IKeldaItem** item) {
  // Finds one entry of a request that names its items either by pointer or by server handle. If
  // items is given it is used and the handles are ignored; otherwise the handle at index is looked
  // up. The caller receives a counted item together with its client handle.
  if (item == nullptr || clientHandle == nullptr) return E_INVALIDARG;
  *item = nullptr;
  if (index >= count) return E_INVALIDARG;
  CComPtr<IKeldaItem> found;
  if (items != nullptr) {
    found = items[index];
  } else {
    if (serverHandles == nullptr) return E_INVALIDARG;
    CComPtr<IKeldaDAItem> looked;
    const HRESULT hr = LookupItem(serverHandles[index], &looked);
    if (FAILED(hr)) return hr;
    found = looked;
  }
  // An entry of the items array may be null, for instance where an earlier lookup failed; it is
  // refused like a bad index.
  if (!found) return E_INVALIDARG;
  const HRESULT hr = found->GetClientHandle(clientHandle);
  // Returns with *item still null, and the local pointer gives the reference back.
  if (FAILED(hr)) return hr;
  *item = found.Detach();
  return S_OK;
}

STDMETHODIMP COPCGroup::GetLocaleID(LCID* locale) {
  if (locale == nullptr) return E_INVALIDARG;
  *locale = m_locale;
  return S_OK;
}

// IKeldaDAGroup

STDMETHODIMP COPCGroup::SetComponent(IKeldaComponent* component) {
  CWriteLock lock(&m_stateLock);
  m_component = component;
  return S_OK;
}

STDMETHODIMP COPCGroup::SetDAComponent(IKeldaDAComponent* daComponent) {
  CWriteLock lock(&m_stateLock);
  m_daComponent = daComponent;
  return S_OK;
}

STDMETHODIMP COPCGroup::SetScanner(IKeldaScanner* scanner) {
  CWriteLock lock(&m_stateLock);
  m_scanner = scanner;
  return S_OK;
}

// One entry for both directions: a server attaches the group, null detaches it.
STDMETHODIMP COPCGroup::SetServer(IKeldaServer* server) { return server != nullptr ? Attach(server) : Detach(); }

// Builds everything in locals and stores it at the end. SetScanner has to come first, or the call
// fails with E_NOINTERFACE. The component setters have to come first as well, since their values
// are read once here for the subscription.
HRESULT COPCGroup::Attach(IKeldaServer* server) {
  CComPtr<IKeldaConfiguration> configuration;
  HRESULT hr = server->GetConfiguration(&configuration);
  if (FAILED(hr)) return hr;
  if (configuration) AttachConfiguration(configuration);

  if (!m_scanner) return E_NOINTERFACE;
  CComPtr<IUnknown> created;
  hr = m_scanner->CreateSubscription(static_cast<IKeldaDAGroup*>(this), &created);
  if (FAILED(hr)) return hr;
  CComQIPtr<IKeldaSubscription> subscription(created);
  CComQIPtr<IConnectionPointContainer> points(created);
  // Both interfaces are needed: one to drive the subscription, the other to answer the client's
  // connection point calls.
  hr = subscription && points ? ConfigureSubscription(subscription) : E_NOINTERFACE;
  if (FAILED(hr)) {
    // Taken back from the scanner: left there, the subscription of a group that never came to be
    // would stay a scan client, keeping the devices polled, for the rest of the process.
    if (subscription) subscription->SetGroup(nullptr);
    // Removed through the pointer the scanner returned, because the queried subscription pointer
    // may be null here.
    m_scanner->RemoveSubscription(created);
    return hr;
  }
  // The server is kept only once the group is whole, so a failed attach leaves no pointer to it.
  CWriteLock lock(&m_stateLock);
  m_server = server;
  m_subscription = subscription;
  m_subscriptionPoints = points;
  return S_OK;
}

// Passes the component's settings on to the new subscription. Where a component is not set, the
// initial values stand: rates, method and delay 0, no forced update, timestamps updated.
HRESULT COPCGroup::ConfigureSubscription(IKeldaSubscription* subscription) {
  DWORD forceUpdate = 0;
  DWORD updateTimestamp = 1;
  DWORD updateMethod = 0;
  DWORD initialDelay = 0;
  DWORD minimumRate = 0;
  DWORD defaultRate = 0;
  if (m_component) {
    m_component->GetAlwaysForceUpdate(&forceUpdate);
    m_component->GetAlwaysUpdateTimestamp(&updateTimestamp);
    m_component->GetSubscriptionUpdateMethod(&updateMethod);
    m_component->GetInitialUpdateDelay(&initialDelay);
  }
  if (m_daComponent) {
    m_daComponent->GetMinUpdateRate(&minimumRate);
    m_daComponent->GetDefaultUpdateRate(&defaultRate);
  }
  {
    // These two are kept in the group because it answers for them itself; the other settings go to
    // the subscription alone.
    CWriteLock lock(&m_stateLock);
    m_alwaysForceUpdate = forceUpdate != 0 ? TRUE : FALSE;
    m_alwaysUpdateTimestamp = updateTimestamp != 0 ? TRUE : FALSE;
  }
  HRESULT hr = subscription->SetMinUpdateRate(minimumRate);
  if (SUCCEEDED(hr)) hr = subscription->SetDefaultUpdateRate(defaultRate);
  if (SUCCEEDED(hr)) hr = subscription->SetUpdateMethod(updateMethod);
  if (SUCCEEDED(hr)) hr = subscription->SetInitialUpdateDelay(initialDelay);
  return hr;
}

// Moves the pointers out under the lock and calls the subscription and the scanner after it is
// left. A group that is not attached, or is detached a second time, answers E_NOINTERFACE. The
// scanner pointer stays with the group.
HRESULT COPCGroup::Detach() {
  CComPtr<IKeldaScanner> scanner;
  CComPtr<IKeldaSubscription> subscription;
  CComPtr<IConnectionPointContainer> points;
  {
    CWriteLock lock(&m_stateLock);
    if (m_server == nullptr || !m_scanner || !m_subscription || !m_subscriptionPoints) return E_NOINTERFACE;
    subscription = std::move(m_subscription);
    points = std::move(m_subscriptionPoints);
    scanner = m_scanner;
    m_server = nullptr;
  }
  // This result is the one returned; the scanner's answer does not replace it.
  const HRESULT hr = subscription->SetGroup(nullptr);
  // Detached whatever the scanner answers: it forgets the subscription before it stops a device
  // side that no client needs any more, and a failure there would leave the group half removed,
  // its name taken, with a subscription that no scanner knows.
  scanner->RemoveSubscription(subscription);
  return hr;
}

// The reference is added under the lock, before a detach can clear the pointer. A detached group
// gives S_OK with a null server, so the caller has to test the pointer as well as the result.
STDMETHODIMP COPCGroup::GetServer(IKeldaServer** server) {
  if (server == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *server = m_server;
  if (*server != nullptr) (*server)->AddRef();
  return S_OK;
}

STDMETHODIMP COPCGroup::GetScanner(IKeldaScanner** scanner) {
  if (scanner == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *scanner = m_scanner;
  if (*scanner != nullptr) (*scanner)->AddRef();
  return S_OK;
}

// Hands the reference taken by Subscription over to the caller; null with S_OK when the group is
// not attached.
STDMETHODIMP COPCGroup::GetSubscription(IKeldaSubscription** subscription) {
  if (subscription == nullptr) return E_INVALIDARG;
  *subscription = Subscription().Detach();
  return S_OK;
}

STDMETHODIMP COPCGroup::SetServerGroupHandle(DWORD handle) {
  CWriteLock lock(&m_stateLock);
  m_serverHandle = handle;
  return S_OK;
}

STDMETHODIMP COPCGroup::GetServerGroupHandle(DWORD* handle) {
  if (handle == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *handle = m_serverHandle;
  return S_OK;
}

// Stores the name without asking the server whether it is free. A client's rename goes through
// _SetName instead.
STDMETHODIMP COPCGroup::SetGroupName(LPCWSTR name) {
  if (name == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_stateLock);
  m_name = name;
  return S_OK;
}

// The copy is the caller's to free with CoTaskMemFree.
STDMETHODIMP COPCGroup::GetName(LPWSTR* name) {
  if (name == nullptr) return E_INVALIDARG;
  *name = nullptr;
  CReadLock lock(&m_stateLock);
  return CopyToTaskMemString(m_name.c_str(), name, FALSE);
}

STDMETHODIMP COPCGroup::SetTimeBias(LONG minutes) {
  CWriteLock lock(&m_stateLock);
  m_timeBias = minutes;
  return S_OK;
}

STDMETHODIMP COPCGroup::SetLocaleID(LCID locale) {
  CWriteLock lock(&m_stateLock);
  m_locale = locale;
  return S_OK;
}

STDMETHODIMP COPCGroup::SetUpdateRate(DWORD requested) {
  CWriteLock lock(&m_stateLock);
  return m_subscription ? m_subscription->SetUpdateRate(requested) : E_NOINTERFACE;
}

STDMETHODIMP COPCGroup::GetUpdateRate(DWORD* rate) {
  return Forward([&](IKeldaSubscription* subscription) { return subscription->GetUpdateRate(rate); });
}

STDMETHODIMP COPCGroup::SetClientGroupHandle(DWORD handle) {
  return Forward([&](IKeldaSubscription* subscription) { return subscription->SetClientGroupHandle(handle); });
}

STDMETHODIMP COPCGroup::GetClientGroupHandle(DWORD* handle) {
  return Forward([&](IKeldaSubscription* subscription) { return subscription->GetClientGroupHandle(handle); });
}

STDMETHODIMP COPCGroup::SetPercentDeadband(FLOAT deadband) {
  return Forward([&](IKeldaSubscription* subscription) { return subscription->SetPercentDeadband(deadband); });
}

STDMETHODIMP COPCGroup::GetPercentDeadband(FLOAT* deadband) {
  return Forward([&](IKeldaSubscription* subscription) { return subscription->GetPercentDeadband(deadband); });
}

STDMETHODIMP COPCGroup::SetActive(BOOL active) {
  return Forward([&](IKeldaSubscription* subscription) { return subscription->SetActive(active); });
}

HRESULT COPCGroup::SetGroupEnable(BOOL enable) {
  CWriteLock lock(&m_stateLock);
  return m_subscription ? m_subscription->SetEnable(enable) : E_NOINTERFACE;
}

// The clean-up runs once, on the change from not removed to removed. The state lock is held
// throughout, so a call that waits for it finds the group either still whole or already marked.
// Requests are cancelled before the items go.
STDMETHODIMP COPCGroup::SetRemoved(BOOL removed) {
  CWriteLock lock(&m_stateLock);
  if (removed && !m_removed) {
    CancelAllRequests();
    RemoveAllItems();
  }
  // Passing FALSE clears the mark and nothing else: items that were removed do not come back.
  m_removed = removed ? TRUE : FALSE;
  return S_OK;
}

// Both answers are success codes, so callers have to compare with S_OK; SUCCEEDED would be true
// for a living group too.
STDMETHODIMP COPCGroup::IsRemoved() { return m_removed ? S_OK : S_FALSE; }

// Keeps the address space and not the configuration. Without it the add calls cannot resolve an
// item ID and fail.
STDMETHODIMP COPCGroup::AttachConfiguration(IKeldaConfiguration* configuration) {
  if (configuration == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_stateLock);
  CComPtr<IKeldaAddressSpace> addressSpace;
  const HRESULT hr = configuration->GetAddressSpace(&addressSpace);
  if (FAILED(hr)) return hr;
  m_addressSpace = addressSpace;
  return S_OK;
}

STDMETHODIMP COPCGroup::IsAlwaysUpdateTimestamp() {
  CReadLock lock(&m_stateLock);
  return ToSFalse(m_alwaysUpdateTimestamp);
}

STDMETHODIMP COPCGroup::IsAlwaysForceUpdate() {
  CReadLock lock(&m_stateLock);
  return ToSFalse(m_alwaysForceUpdate);
}

STDMETHODIMP COPCGroup::NoteDataChangeTime(FILETIME time) {
  if (m_removed) return S_FALSE;
  // Under the group's lock, which the server's shut-down takes to detach its groups: a server
  // going away waits for this note instead of being reached after it was destroyed. The server
  // takes only its own leaf lock here.
  CReadLock lock(&m_stateLock);
  return m_server != nullptr ? m_server->SetLastUpdateTime(time) : E_FAIL;
}

// Breaks the link between subscription and group before the outside connections to the
// subscription object are cut. The group keeps its pointer, so a later detach can still take the
// subscription from the scanner.
STDMETHODIMP COPCGroup::Disconnect() {
  CComPtr<IKeldaSubscription> subscription = Subscription();
  if (!subscription) return CoDisconnectObject(nullptr, 0);
  subscription->Disconnect();
  subscription->SetGroup(nullptr);
  return CoDisconnectObject(subscription, 0);
}

STDMETHODIMP COPCGroup::CreateItemEnumerator(IKeldaEnumItem** enumerator) {
  return CreateComObject<COPCEnumItem>(enumerator);
}

// Turns a client's handle into a counted item of this group. An unknown handle, one that names no
// item and one that belongs to another group give the same OPC_E_INVALIDHANDLE.
STDMETHODIMP COPCGroup::LookupItem(DWORD serverHandle, IKeldaDAItem** item) {
  if (item == nullptr) return E_INVALIDARG;
  *item = nullptr;
  CComPtr<IUnknown> found;
  if (!ItemHandleTable().Find(serverHandle, &found)) return OPC_E_INVALIDHANDLE;
  CComPtr<IKeldaDAItem> candidate;
  if (FAILED(found->QueryInterface(IID_IKeldaDAItem, reinterpret_cast<void**>(&candidate)))) return OPC_E_INVALIDHANDLE;
  CComPtr<IKeldaDAGroup> owner;
  const HRESULT hr = candidate->GetGroup(&owner);
  if (FAILED(hr)) return hr;
  // The handle table does not belong to the group, so it also finds items of other groups. Without
  // this test a client could change or remove them through this group.
  if (owner.p != static_cast<IKeldaDAGroup*>(this)) return OPC_E_INVALIDHANDLE;
  *item = candidate.Detach();
  return S_OK;
}

// IOPCItemMgt and IOPCItemDeadbandMgt

STDMETHODIMP COPCGroup::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                                 HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemMgt::AddItems", [&] {
    Count(kCountAddItems);
    return AddItemsImpl(false, dwCount, pItemArray, ppAddResults, ppErrors);
  });
}

STDMETHODIMP COPCGroup::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL, OPCITEMRESULT** ppValidationResults,
                                      HRESULT** ppErrors) {
  // Runs the same path as AddItems with validate set, so the answers match what an addition would
  // say. The BOOL parameter is not used.
  return TracedCall(m_component, L"IOPCItemMgt::ValidateItems", [&] {
    Count(kCountValidateItems);
    return AddItemsImpl(true, dwCount, pItemArray, ppValidationResults, ppErrors);
  });
}

STDMETHODIMP COPCGroup::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemMgt::RemoveItems", [&] { return _RemoveItems(dwCount, phServer, ppErrors); });
}

STDMETHODIMP COPCGroup::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemMgt::SetActiveState",
                    [&] { return _SetActiveState(dwCount, phServer, bActive, ppErrors); });
}

STDMETHODIMP COPCGroup::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemMgt::SetClientHandles",
                    [&] { return _SetClientHandles(dwCount, phServer, phClient, ppErrors); });
}

STDMETHODIMP COPCGroup::SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                                     HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemMgt::SetDatatypes",
                    [&] { return _SetDatatypes(dwCount, phServer, pRequestedDatatypes, ppErrors); });
}

STDMETHODIMP COPCGroup::CreateEnumerator(REFIID riid, LPUNKNOWN* ppUnk) {
  return TracedCall(m_component, L"IOPCItemMgt::CreateEnumerator", [&] { return _CreateEnumerator(riid, ppUnk); });
}

STDMETHODIMP COPCGroup::SetItemDeadband(DWORD dwCount, OPCHANDLE* phServer, FLOAT* pPercentDeadband,
                                        HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemDeadbandMgt::SetItemDeadband",
                    [&] { return _SetItemDeadband(dwCount, phServer, pPercentDeadband, ppErrors); });
}

STDMETHODIMP COPCGroup::GetItemDeadband(DWORD dwCount, OPCHANDLE* phServer, FLOAT** ppPercentDeadband,
                                        HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemDeadbandMgt::GetItemDeadband",
                    [&] { return _GetItemDeadband(dwCount, phServer, ppPercentDeadband, ppErrors); });
}

STDMETHODIMP COPCGroup::ClearItemDeadband(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
  return TracedCall(m_component, L"IOPCItemDeadbandMgt::ClearItemDeadband",
                    [&] { return _ClearItemDeadband(dwCount, phServer, ppErrors); });
}

// What resolving one item ID produced: its error, or the names and path that AddItem needs. The
// view points into the client's own text, so an entry is good only during the call.
struct COPCGroup::SResolvedItemID {
  HRESULT error = S_OK;
  DWORD propertyId = 0;
  // The client's ID, measured once for every step after; null-terminated where it resolved.
  std::wstring_view itemID;
  // Only when it is spelled otherwise than the client's.
  CTaskMemText canonical;
  CResolvedItemPath path;

  // Call it only after error was tested: where the ID did not resolve, the view need not be
  // null-terminated.
  LPCWSTR Canonical() const { return canonical.p != nullptr ? canonical.p : itemID.data(); }
};

// Runs addOne for each index and collects the per-item answers in two arrays that the client
// frees. If 3 items are given and the second fails, accepted is 2, the second result is zeroed,
// its error says why, and the call returns S_FALSE. The output pointers are written at the end, so
// a failed allocation leaves them as the caller set them.
template <class AddOne>
HRESULT COPCGroup::AddEach(DWORD count, bool batch, OPCITEMRESULT** results, HRESULT** errors, LONG* accepted,
                           AddOne addOne) {
  auto* resultArray = AllocateClientArray<OPCITEMRESULT>(count);
  auto* errorArray = AllocateClientArray<HRESULT>(count);
  if (resultArray == nullptr || errorArray == nullptr) {
    CoTaskMemFree(resultArray);
    CoTaskMemFree(errorArray);
    return E_OUTOFMEMORY;
  }
  *accepted = 0;
  {
    // The batch ends with this block, so the subscription takes in the whole call as one change
    // before the client gets its results.
    CSubscriptionBatch subscriptionBatch(batch ? m_subscription.p : nullptr);
    for (DWORD index = 0; index < count; ++index) {
      errorArray[index] = addOne(index, &resultArray[index]);
      if (FAILED(errorArray[index])) {
        // AddItem may have written a handle before it failed and took the item back; the client
        // must not see that handle.
        resultArray[index] = OPCITEMRESULT{};
      } else {
        ++*accepted;
      }
    }
  }
  *results = resultArray;
  *errors = errorArray;
  return static_cast<DWORD>(*accepted) == count ? S_OK : S_FALSE;
}

// Shared by AddItems and ValidateItems. Arguments and group state are checked once for the call;
// after that a bad item costs only its own entry.
HRESULT COPCGroup::AddItemsImpl(bool validate, DWORD count, const OPCITEMDEF* definitions, OPCITEMRESULT** results,
                                HRESULT** errors) {
  // Counted before the checks, so the items of a refused call are in the total too.
  if (!validate && m_component) m_component->AddToCounter(kCounterItemAddTotal, static_cast<LONG>(count));
  CReadLock state(&m_stateLock);
  CWriteLock items(&m_itemsLock);
  if (results != nullptr) *results = nullptr;
  if (errors != nullptr) *errors = nullptr;
  if (m_public) return OPC_E_PUBLIC;
  if (m_removed) return E_FAIL;
  if (count == 0 || definitions == nullptr || results == nullptr || errors == nullptr) return E_INVALIDARG;
  // The item IDs are resolved a slice at a time under one hold of the address-space lock, and the
  // slice's items are made after it is left. Lock order: the group's state lock, its items lock,
  // then the address-space lock alone: resolving asks nothing but the tree's nodes. Tags, the
  // scanner, channels and the subscription are called only outside it, where a tag's client lock
  // comes before the scanner lock and the address-space lock after both, as channel workers take
  // them. A slice bounds how long a worker that needs the tree waits.
  if (!validate) {
    m_items.Reserve(count);
    // Most IDs of a first addition are new to the scanner's cache, which would otherwise grow in
    // steps, moving every tag it keeps each time.
    if (m_scanner) m_scanner->ReserveTags(count);
    // The subscription's set grows by the active ones, which would otherwise double it in steps.
    DWORD active = 0;
    // For a client that adds 1000 items with 200 of them active, room for 200 is reserved in the
    // subscription, not for 1000.
    for (DWORD index = 0; index < count; ++index) active += definitions[index].bActive ? 1 : 0;
    if (active != 0 && m_subscription) m_subscription->ReserveItems(active);
  }
  std::unique_ptr<SResolvedItemID[]> slice;
  DWORD sliceStart = 0;
  DWORD sliceEnd = 0;
  LONG accepted = 0;
  const HRESULT hr = AddEach(count, !validate, results, errors, &accepted, [&](DWORD index, OPCITEMRESULT* result) {
    if (!m_addressSpace) return E_FAIL;
    // True for the first item and at each slice border. With 2500 items the slices are 0 to 1023,
    // 1024 to 2047 and 2048 to 2499.
    if (index >= sliceEnd) {
      sliceStart = index;
      // Compares what is left instead of computing index + kResolvedSlice first, which could
      // overflow for a count near the DWORD limit.
      sliceEnd = count - index < kResolvedSlice ? count : index + kResolvedSlice;
      slice.reset(new (std::nothrow) SResolvedItemID[sliceEnd - sliceStart]);
      if (!slice) {
        // Marks the slice as empty, so only this item fails: the next index is past sliceEnd again
        // and retries the allocation instead of reading a null slice.
        sliceEnd = index;
        return TrackOutOfMemory(E_OUTOFMEMORY);
      }
      ResolveItemIDs(definitions + sliceStart, sliceEnd - sliceStart, slice.get());
    }
    SResolvedItemID& resolved = slice[index - sliceStart];
    if (FAILED(resolved.error)) return resolved.error;
    return AddItem(validate, definitions[index], resolved.itemID, resolved.Canonical(), resolved.propertyId,
                   &resolved.path, result);
  });
  // S_FALSE counts as success here. With 10 items and 7 accepted, 7 and 3 are added; a call that
  // failed as a whole changes neither counter.
  if (SUCCEEDED(hr) && !validate && m_component) {
    m_component->AddToCounter(kCounterItemAddAccepted, accepted);
    m_component->AddToCounter(kCounterItemAddRejected, static_cast<LONG>(count) - accepted);
  }
  return hr;
}

// Adds one item per property of a single item ID. The ID is resolved once for the whole call, so
// an unknown ID fails the call, while a bad property fails only its own entry.
STDMETHODIMP COPCGroup::AddPropertyItems(LPCWSTR itemID, DWORD count, const DWORD* propertyIds,
                                         OPCITEMRESULT** results, HRESULT** errors) {
  CReadLock state(&m_stateLock);
  CWriteLock items(&m_itemsLock);
  if (results != nullptr) *results = nullptr;
  if (errors != nullptr) *errors = nullptr;
  if (m_removed) return E_FAIL;
  if (itemID == nullptr || count == 0 || propertyIds == nullptr || results == nullptr || errors == nullptr)
    return E_INVALIDARG;
  if (!m_addressSpace) return E_FAIL;
  CTaskMemText canonical;
  DWORD namedProperty = 0;
  const HRESULT hr = m_addressSpace->ResolveItemID(itemID, &canonical.p, &namedProperty);
  if (FAILED(hr)) return hr;
  // The ID already names a property, and the properties in the array could not be applied to it.
  if (namedProperty != 0) return E_NOTIMPL;
  OPCITEMDEF definition;
  InitItemDef(&definition);
  // The texts are literals, so this definition must not be passed to FreeItemDef. AddItem only
  // reads them.
  definition.szAccessPath = const_cast<LPWSTR>(L"");
  definition.szItemID = const_cast<LPWSTR>(L"");
  LONG accepted = 0;
  return AddEach(count, true, results, errors, &accepted, [&](DWORD index, OPCITEMRESULT* result) {
    // There is no client spelling and no path found beforehand, so the tag is requested by the
    // canonical ID alone.
    return AddItem(false, definition, std::wstring_view(), canonical.Text(), propertyIds[index], nullptr, result);
  });
}

// Fills one entry per definition under a single hold of the address-space lock. Errors stay in the
// entries, so one unknown ID does not stop the rest of the slice.
void COPCGroup::ResolveItemIDs(const OPCITEMDEF* definitions, DWORD count, SResolvedItemID* resolved) {
  CWriteLock tree(GetAddressSpaceLock());
  for (DWORD index = 0; index < count; ++index) {
    const OPCITEMDEF& definition = definitions[index];
    SResolvedItemID& entry = resolved[index];
    // A null ID is measured as an empty text instead of being read through a null pointer.
    entry.itemID = IKeldaAddressSpace::MeasureItemID(definition.szItemID != nullptr ? definition.szItemID : L"");
    // The path found here makes the tag when the cache has none, so the ID is parsed once.
    entry.error =
        m_addressSpace->ResolveMeasuredItemID(entry.itemID, &entry.canonical.p, &entry.propertyId, &entry.path);
  }
}

// Takes one item through its stages: object, tag, binding, the group's set, the handle table, the
// subscription. Each stage needs the one before it, and a failure after the tag was obtained takes
// back exactly the stages that were reached. The callers hold the state lock and the items lock.
HRESULT COPCGroup::AddItem(bool validate, const OPCITEMDEF& definition, std::wstring_view itemID,
                           LPCWSTR canonicalItemID, DWORD propertyId, CResolvedItemPath* resolved,
                           OPCITEMRESULT* result) {
  *result = OPCITEMRESULT{};
  CComPtr<IKeldaDAItem> item;
  HRESULT hr = CreateItemObject(&item);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaTag> tag;
  hr = RequestTag(validate, definition.szAccessPath != nullptr ? definition.szAccessPath : L"", canonicalItemID,
                  resolved, &tag);
  if (FAILED(hr)) return hr;
  hr = CreateItem(validate, item, definition, itemID, tag, propertyId, result);
  // A validated item ends here whatever the outcome. It was not entered anywhere and its tag was
  // not requested from the scanner, so dropping the local pointers is the whole clean-up.
  if (validate) return hr;
  bool member = false;
  if (SUCCEEDED(hr)) {
    hr = m_items.Insert(item.p);
    member = SUCCEEDED(hr);
  }
  DWORD handle = 0;
  if (SUCCEEDED(hr) && !ItemHandleTable().Insert(item, &handle)) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    // The handle is set before the item joins the subscription, so a value reported from then on
    // can be matched to it.
    item->SetServerHandle(handle);
    result->hServer = handle;
    // An inactive item is a member of the group but not of the subscription; _SetActiveState joins
    // it later.
    if (definition.bActive) hr = m_subscription ? m_subscription->AddItem(item) : E_NOINTERFACE;
  }
  if (FAILED(hr)) {
    // A handle of 0 means that the table entry was not made, and member tells the same of the set.
    if (handle != 0) ItemHandleTable().Remove(handle);
    if (member) m_items.Erase(item.p);
    // The item lets go of the tag before the tag's use is given back to the scanner.
    item->SetTag(nullptr);
    ReleaseTag(tag);
    return hr;
  }
  return S_OK;
}

HRESULT COPCGroup::CreateItem(bool validate, IKeldaDAItem* item, const OPCITEMDEF& definition,
                              std::wstring_view itemID, IKeldaTag* tag, DWORD propertyId, OPCITEMRESULT* result) {
  // Under the state lock: a group without its subscription takes no items.
  HRESULT hr = m_subscription ? S_OK : E_NOINTERFACE;
  // The item shares the tag's copy of the ID when the client named it alike. A validated item
  // never joins the subscription: bound to it, it would hand its value to the client's next
  // callback with update method 1, under a handle that names no item or another one.
  if (SUCCEEDED(hr))
    hr = item->Bind(this, validate ? nullptr : m_subscription.p, tag, itemID, propertyId, definition.hClient,
                    definition.vtRequestedDataType, definition.bActive, &result->vtCanonicalDataType,
                    &result->dwAccessRights);
  // Folds any other success code of Bind into S_OK, so the client's entry reads as plainly
  // accepted.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT COPCGroup::CreateItemObject(IKeldaDAItem** item) { return COPCItem::Create(item); }

// For validation the tag is made straight from the address space, without a client registered at
// the scanner, so nothing has to be released. For an addition the scanner supplies it on behalf of
// the subscription, and ReleaseTag has to be called once for it.
HRESULT COPCGroup::RequestTag(bool validate, LPCWSTR accessPath, LPCWSTR itemID, CResolvedItemPath* resolved,
                              IKeldaTag** tag) {
  if (validate) return m_addressSpace->CreateTagOnPath(m_scanner, accessPath, itemID, resolved, tag);
  if (!m_scanner) return E_FAIL;
  return m_scanner->RequestResolvedTag(accessPath, itemID, m_subscription, resolved, tag);
}

HRESULT COPCGroup::ReleaseTag(IKeldaTag* tag) {
  return m_scanner ? m_scanner->ReleaseTag(m_subscription, tag) : E_FAIL;
}

// Takes the item out of the handle table, the subscription, the scanner's tag clients and the set,
// in that order. Once the table entry is gone, a second removal of the same handle fails in
// LookupItem. The local reference keeps the item alive through the remaining steps.
HRESULT COPCGroup::RemoveItem(OPCHANDLE serverHandle) {
  CComPtr<IKeldaDAItem> item;
  HRESULT hr = LookupItem(serverHandle, &item);
  if (FAILED(hr)) return hr;
  // Goes on only if this call took the entry out, so the steps below run once for an item.
  if (!ItemHandleTable().Remove(serverHandle)) return E_FAIL;
  CComPtr<IKeldaTag> tag;
  item->GetTag(&tag);
  // The item leaves the group whatever the subscription answers; the entry carries its error.
  const HRESULT membership = item->IsInactive() == S_FALSE && m_subscription ? m_subscription->RemoveItem(item) : S_OK;
  // Only the group's client of the tag ends here: the item keeps its tag until it goes, for the
  // enumerators and the queued requests that still hold it.
  const HRESULT released = tag ? ReleaseTag(tag) : S_OK;
  m_items.Erase(item.p);
  // The subscription's error comes first; an error from releasing the tag is reported when the
  // subscription had none.
  return FAILED(membership) ? membership : released;
}

// Returns S_FALSE if an item could not be removed and goes on with the others. The batch makes the
// removals one change for the subscription.
HRESULT COPCGroup::RemoveAllItems() {
  CWriteLock items(&m_itemsLock);
  if (!m_subscription) return E_NOINTERFACE;
  CSubscriptionBatch batch(m_subscription);
  std::vector<OPCHANDLE> handles;
  HRESULT result = S_OK;
  // The handles are collected first because RemoveItem erases from m_items, which would upset a
  // loop running over it.
  for (IKeldaDAItem* item : m_items.Items()) {
    DWORD handle = 0;
    if (FAILED(item->GetServerHandle(&handle))) {
      result = S_FALSE;
      continue;
    }
    handles.push_back(handle);
  }
  for (OPCHANDLE handle : handles)
    if (FAILED(RemoveItem(handle))) result = S_FALSE;
  return result;
}

// The common frame of the calls that take a list of server handles: locks, checks, the error array
// and the lookup. perItem sees only items that belong to this group. For 3 handles with the second
// unknown, the entries are S_OK, OPC_E_INVALIDHANDLE, S_OK and the call returns S_FALSE.
template <class PerItem>
HRESULT COPCGroup::ForEachHandle(DWORD count, const OPCHANDLE* serverHandles, HRESULT** errors, EHandleCalls calls,
                                 PerItem perItem) {
  if (errors != nullptr) *errors = nullptr;
  CReadLock state(&m_stateLock);
  CWriteLock items(&m_itemsLock);
  // Of the handle calls, a public group refuses only the removal of items.
  if (calls == EHandleCalls::kRemoval && m_public) return OPC_E_PUBLIC;
  if (m_removed) return E_FAIL;
  if (count == 0 || serverHandles == nullptr || errors == nullptr) return E_INVALIDARG;
  auto* errorArray = AllocateClientArray<HRESULT>(count);
  if (errorArray == nullptr) return E_OUTOFMEMORY;
  bool failed = false;
  {
    // Removals and activity changes alter the subscription's membership and run as one batch;
    // kEach calls change item settings and open none.
    CSubscriptionBatch subscriptionBatch(calls != EHandleCalls::kEach ? m_subscription.p : nullptr);
    for (DWORD index = 0; index < count; ++index) {
      CComPtr<IKeldaDAItem> item;
      HRESULT hr = LookupItem(serverHandles[index], &item);
      if (SUCCEEDED(hr)) hr = perItem(index, item.p);
      errorArray[index] = hr;
      // Only real failures count: an entry of S_FALSE, as _SetActiveState gives, leaves the call's
      // own result at S_OK.
      failed = failed || FAILED(hr);
    }
  }
  *errors = errorArray;
  return failed ? S_FALSE : S_OK;
}

HRESULT COPCGroup::_RemoveItems(DWORD count, const OPCHANDLE* serverHandles, HRESULT** errors) {
  Count(kCountRemoveItems);
  // Passes the handle and not the item, because RemoveItem also has to take the handle out of the
  // table.
  return ForEachHandle(count, serverHandles, errors, EHandleCalls::kRemoval,
                       [&](DWORD index, IKeldaDAItem*) { return RemoveItem(serverHandles[index]); });
}

STDMETHODIMP COPCGroup::RemoveItems(DWORD count, const DWORD* serverHandles, HRESULT** errors) {
  return _RemoveItems(count, serverHandles, errors);
}

// Keeps the item's active flag and its membership in the subscription in step. RemoveItem relies
// on that: it asks the flag to decide whether the subscription has to be told.
HRESULT COPCGroup::_SetActiveState(DWORD count, const OPCHANDLE* serverHandles, BOOL active, HRESULT** errors) {
  Count(kCountSetActiveState);
  const bool activate = active == TRUE;
  return ForEachHandle(count, serverHandles, errors, EHandleCalls::kBatch, [&](DWORD, IKeldaDAItem* item) {
    const HRESULT inactive = item->IsInactive();
    if (FAILED(inactive)) return inactive;
    const bool isActive = inactive == S_FALSE;
    // Unchanged: the entry is the state test's answer, so an inactive item reports S_FALSE.
    if (isActive == activate) return isActive ? S_OK : S_FALSE;
    if (!activate) {
      // When switching off, the item leaves the subscription first and is marked after; when
      // switching on, it is marked first and then joins. An item in the subscription is thus
      // marked active at both moments.
      if (m_subscription) m_subscription->RemoveItem(item);
      return item->SetActive(FALSE);
    }
    const HRESULT hr = item->SetActive(TRUE);
    if (FAILED(hr)) return hr;
    return m_subscription ? m_subscription->AddItem(item) : E_NOINTERFACE;
  });
}

HRESULT COPCGroup::_SetClientHandles(DWORD count, const OPCHANDLE* serverHandles, const OPCHANDLE* clientHandles,
                                     HRESULT** errors) {
  Count(kCountSetClientHandles);
  // Sends a missing client array into the check for missing handles in ForEachHandle, which
  // answers E_INVALIDARG before the lambda could read from it. The calls below that take a second
  // array do the same.
  if (clientHandles == nullptr) serverHandles = nullptr;
  return ForEachHandle(count, serverHandles, errors, EHandleCalls::kEach,
                       [&](DWORD index, IKeldaDAItem* item) { return item->SetClientHandle(clientHandles[index]); });
}

HRESULT COPCGroup::_SetDatatypes(DWORD count, const OPCHANDLE* serverHandles, const VARTYPE* types,
                                 HRESULT** errors) {
  Count(kCountSetDatatypes);
  if (types == nullptr) serverHandles = nullptr;
  return ForEachHandle(count, serverHandles, errors, EHandleCalls::kEach, [&](DWORD index, IKeldaDAItem* item) {
    VARTYPE type = types[index];
    // VT_EMPTY asks for the item's own type, which is looked up and stored: for an item whose
    // canonical type is VT_R4, the requested type becomes VT_R4 and not VT_EMPTY.
    if (type == VT_EMPTY) {
      const HRESULT hr = item->GetCanonicalType(&type);
      if (FAILED(hr)) return hr;
    }
    return item->SetRequestedType(type);
  });
}

// Copies the item list under the group's locks and hands it to a new enumerator after they are
// left.
HRESULT COPCGroup::_CreateEnumerator(REFIID riid, LPUNKNOWN* enumerator) {
  Count(kCountCreateEnumerator);
  if (enumerator == nullptr) return E_INVALIDARG;
  *enumerator = nullptr;
  std::vector<CComPtr<IKeldaDAItem>> snapshot;
  {
    CReadLock state(&m_stateLock);
    CReadLock items(&m_itemsLock);
    if (m_removed) return E_FAIL;
    // An empty group gives no enumerator: the client gets S_FALSE with a null pointer and has to
    // test for it before use.
    if (m_items.empty()) return S_FALSE;
    const std::vector<IKeldaDAItem*>& members = m_items.Items();
    // Each copied pointer takes a reference, so an item that is removed after the locks are left
    // stays alive for the enumerator.
    snapshot.assign(members.begin(), members.end());
  }
  // Filled with no lock of the group held: the enumerator's lock comes before the items' own.
  CComPtr<IKeldaEnumItem> created;
  HRESULT hr = CreateItemEnumerator(&created);
  if (SUCCEEDED(hr)) hr = created->SetComponent(m_component);
  // The enumerator needs the group to make clones of itself.
  if (SUCCEEDED(hr)) hr = created->SetGroup(this);
  if (SUCCEEDED(hr)) {
    std::vector<IKeldaDAItem*> items(snapshot.begin(), snapshot.end());
    hr = created->SetItems(static_cast<DWORD>(items.size()), items.data());
  }
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, reinterpret_cast<void**>(enumerator));
  // An interface that the enumerator does not have is reported as a bad argument; other errors
  // pass unchanged.
  return hr == E_NOINTERFACE ? E_INVALIDARG : hr;
}

HRESULT COPCGroup::_SetItemDeadband(DWORD count, const OPCHANDLE* serverHandles, const FLOAT* deadbands,
                                    HRESULT** errors) {
  Count(kCountSetItemDeadband);
  if (deadbands == nullptr) serverHandles = nullptr;
  return ForEachHandle(count, serverHandles, errors, EHandleCalls::kEach, [&](DWORD index, IKeldaDAItem* item) {
    // Tested per item: a deadband of 150 gives that entry E_INVALIDARG and leaves the others to be
    // set.
    return IsPercent(deadbands[index]) ? item->SetItemDeadband(deadbands[index]) : E_INVALIDARG;
  });
}

HRESULT COPCGroup::_GetItemDeadband(DWORD count, const OPCHANDLE* serverHandles, FLOAT** deadbands,
                                    HRESULT** errors) {
  Count(kCountGetItemDeadband);
  if (deadbands != nullptr) *deadbands = nullptr;
  // Allocated before the loop, because the lambda writes straight into it. For a count of 0
  // nothing is allocated and ForEachHandle refuses the call.
  FLOAT* values = deadbands != nullptr && count != 0 ? AllocateClientArray<FLOAT>(count) : nullptr;
  if (deadbands != nullptr && count != 0 && values == nullptr) return E_OUTOFMEMORY;
  // A missing output array is turned into missing handles, so the call ends in E_INVALIDARG before
  // values is written.
  const HRESULT hr = ForEachHandle(count, deadbands != nullptr ? serverHandles : nullptr, errors, EHandleCalls::kEach,
                                   [&](DWORD index, IKeldaDAItem* item) {
                                     FLOAT deadband = kNoItemDeadband;
                                     const HRESULT got = item->GetItemDeadband(&deadband);
                                     if (FAILED(got)) return got;
                                     // The marker is not handed to the client as if it were a
                                     // percentage; the entry says that no deadband is set.
                                     if (deadband == kNoItemDeadband) return OPC_E_DEADBANDNOTSET;
                                     values[index] = deadband;
                                     return S_OK;
                                   });
  // Reached when the call failed as a whole. With S_FALSE the array is still returned, and the
  // error array tells which of its values count.
  if (FAILED(hr)) {
    CoTaskMemFree(values);
    return hr;
  }
  *deadbands = values;
  return hr;
}

// Clearing an item that has no deadband of its own is reported as OPC_E_DEADBANDNOTSET, so the
// value is read first.
HRESULT COPCGroup::_ClearItemDeadband(DWORD count, const OPCHANDLE* serverHandles, HRESULT** errors) {
  Count(kCountClearItemDeadband);
  return ForEachHandle(count, serverHandles, errors, EHandleCalls::kEach, [&](DWORD, IKeldaDAItem* item) {
    FLOAT deadband = kNoItemDeadband;
    const HRESULT got = item->GetItemDeadband(&deadband);
    if (FAILED(got)) return got;
    if (deadband == kNoItemDeadband) return OPC_E_DEADBANDNOTSET;
    // Writes the marker straight to the item; IsPercent would refuse it, which is why clients
    // cannot reach this state through _SetItemDeadband.
    return item->SetItemDeadband(kNoItemDeadband);
  });
}
