/*
 * Runs an alarm group as a client of a DA server: ConnectToServer makes a DA group and subscribes
 * to its data changes, AddAlarmItem queues items, AddPendingItems sends the queue in one call, and
 * OnDataChange routes each value by client handle to its item's Evaluate. The server and the
 * definition must be set before connecting, and the group must be connected before queued items
 * can be sent. Items may be queued earlier, but the A&E component must be set by then, as it
 * supplies their condition states.
 */
#include "runtime/ae/OPCAlarmGroupBase.h"

#include <cmath>
#include <new>

#include "platform/com/objbase.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/ae/IKeldaEventConditionState.h"
#include "runtime/ae/TaskMemArray.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/util/WriteLock.h"

COPCAlarmGroupBase::COPCAlarmGroupBase() {
  InitializeCriticalSection(&m_groupLock);
  Count().Raise();
}

COPCAlarmGroupBase::~COPCAlarmGroupBase() {
  if (m_connected) DisconnectFromServer();
  {
    CWriteLock lock(&m_groupLock);
    DetachItems();
  }
  m_itemManagement.Release();
  m_connectionPoint.Release();
  m_definition.Release();
  m_server.Release();
  DeleteCriticalSection(&m_groupLock);
  Count().Lower();
}

CInstanceCount& COPCAlarmGroupBase::Count() {
  static CInstanceCount count;
  return count;
}

DWORD COPCAlarmGroupBase::UpdateRateMilliseconds(double seconds) {
  const double milliseconds = seconds * 1000.0;
  if (std::isnan(milliseconds) || milliseconds < 0.0) return 0;
  // The cap comes before the cast because converting a double beyond the range of DWORD is
  // undefined. A rate of 0.0025 s gives 2.5 and so 2 ms; 5000000 s gives 5000000000 and so
  // 0xFFFFFFFF.
  if (milliseconds >= 4294967296.0) return 0xFFFFFFFF;
  return static_cast<DWORD>(milliseconds);
}

STDMETHODIMP COPCAlarmGroupBase::GetAEComponent(IKeldaAEComponent** component) {
  if (component == nullptr) return E_POINTER;
  CWriteLock lock(&m_groupLock);
  *component = m_aeComponent;
  // The group keeps a plain pointer without a reference, so the caller is given one of its own to
  // release. With no component set the result is null and still S_OK.
  if (m_aeComponent != nullptr) m_aeComponent->AddRef();
  return S_OK;
}

STDMETHODIMP COPCAlarmGroupBase::GetDefinition(IKeldaAlarmDefinitionBase** definition) {
  if (definition == nullptr) return E_POINTER;
  CWriteLock lock(&m_groupLock);
  return m_definition.CopyTo(definition);
}

STDMETHODIMP COPCAlarmGroupBase::BeginItemBatch() {
  CWriteLock lock(&m_groupLock);
  m_batchOpen = TRUE;
  return S_OK;
}

STDMETHODIMP COPCAlarmGroupBase::ConnectToServer() {
  CWriteLock lock(&m_groupLock);
  if (m_connected) return E_UNEXPECTED;
  if (!m_server || !m_definition) return E_FAIL;
  LONG id = 0;
  HRESULT hr = m_definition->GetID(&id);
  if (FAILED(hr)) return hr;
  FLOAT deadband = static_cast<FLOAT>(m_deadband);
  OPCHANDLE serverGroup = 0;
  DWORD revisedRate = 0;
  CComPtr<IOPCItemMgt> items;
  // The empty name lets the server choose a unique one, and the definition's id serves as the
  // client's handle for the group.
  hr = m_server->AddGroup(L"", TRUE, UpdateRateMilliseconds(m_updateRate), static_cast<OPCHANDLE>(id), nullptr,
                          &deadband, m_locale, &serverGroup, &revisedRate, IID_IOPCItemMgt,
                          reinterpret_cast<IUnknown**>(&items));
  if (FAILED(hr)) return hr;
  CComQIPtr<IConnectionPointContainer> container(items);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  hr = container ? container->FindConnectionPoint(IID_IOPCDataCallback, &point) : E_NOINTERFACE;
  // The group lock is still held, so a data change that arrives on another thread straight after
  // this waits until m_connected is set. Without that, OnDataChange would drop it as belonging to
  // a disconnected group.
  if (SUCCEEDED(hr)) hr = point->Advise(static_cast<IOPCDataCallback*>(this), &cookie);
  if (FAILED(hr)) {
    // Nothing was advised, so no data change can be waiting for the lock held here.
    point.Release();
    container.Release();
    items.Release();
    // The local pointers are released first because a removal without force does not destroy a
    // group that still has interface references.
    m_server->RemoveGroup(serverGroup, FALSE);
    return hr;
  }
  // The members are filled in only after every step has succeeded, so a failed attempt leaves the
  // group unconnected and ConnectToServer can be called again.
  m_serverGroup = serverGroup;
  m_itemManagement = items;
  m_connectionPoint = point;
  m_adviseCookie = cookie;
  m_connected = TRUE;
  return S_OK;
}

void COPCAlarmGroupBase::DetachItems() {
  std::map<OPCHANDLE, CComPtr<IKeldaAlarmItemBase>> active;
  // Both lists are emptied before any item is told, so a call back into this group finds nothing
  // left to detach. The local copies keep the items alive until the loops are done.
  active.swap(m_activeItems);
  std::vector<CComPtr<IKeldaAlarmItemBase>> pending;
  pending.swap(m_pendingItems);
  for (const auto& [handle, item] : active) item->SetGroup(nullptr);
  for (const auto& item : pending) item->SetGroup(nullptr);
}

STDMETHODIMP COPCAlarmGroupBase::DisconnectFromServer() {
  CComPtr<IOPCServer> server;
  CComPtr<IConnectionPoint> point;
  CComPtr<IOPCItemMgt> items;
  OPCHANDLE serverGroup = 0;
  DWORD cookie = 0;
  BOOL wasConnected = FALSE;
  {
    CWriteLock lock(&m_groupLock);
    wasConnected = m_connected;
    m_connected = FALSE;
    // The server is copied while the other pointers are moved out, so the group can connect again
    // later. A second disconnect finds wasConnected false, skips the DA calls and returns S_OK.
    server = m_server;
    point = std::move(m_connectionPoint);
    items = std::move(m_itemManagement);
    serverGroup = m_serverGroup;
    cookie = m_adviseCookie;
    m_serverGroup = 0;
    m_adviseCookie = 0;
  }
  HRESULT hr = S_OK;
  if (wasConnected) {
    point->Unadvise(cookie);
    point.Release();
    items.Release();
    hr = server->RemoveGroup(serverGroup, FALSE);
  }
  // Also when the DA group could not be removed, and also the items that never reached it: an
  // item kept would hold this group, and the group it, for ever.
  CWriteLock lock(&m_groupLock);
  DetachItems();
  // A success code other than S_OK from RemoveGroup, such as one saying that the group is still in
  // use, is reported as plain S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT COPCAlarmGroupBase::CreateAlarmItem(IKeldaAlarmItemBase** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  return E_FAIL;
}

HRESULT COPCAlarmGroupBase::InitAlarmItem(IKeldaAlarmItemBase* item, IKeldaMemoryDataItem* dataItem,
                                          LPCWSTR itemID, LPCWSTR source, LPCWSTR, LPCWSTR condition) {
  if (item == nullptr) return E_INVALIDARG;
  IKeldaAEComponent* component = nullptr;
  {
    CWriteLock lock(&m_groupLock);
    component = m_aeComponent;
  }
  if (component == nullptr) return E_FAIL;
  CComPtr<IKeldaEventConditionState> state;
  HRESULT hr = component->GetConditionState(source, condition, &state);
  // From here on a failure leaves the item joined to this group; AddAlarmItem undoes that with
  // SetGroup(nullptr). The condition state is looked up before this, so an unknown source or
  // condition fails with the item untouched.
  if (SUCCEEDED(hr)) hr = item->SetGroup(this);
  if (SUCCEEDED(hr)) hr = item->SetSourceName(source);
  if (SUCCEEDED(hr)) hr = item->SetDataItem(dataItem);
  if (SUCCEEDED(hr)) hr = item->SetItemID(itemID);
  if (SUCCEEDED(hr)) hr = item->SetConditionState(state);
  return hr;
}

STDMETHODIMP COPCAlarmGroupBase::AddAlarmItem(IKeldaMemoryDataItem* dataItem, LPCWSTR itemID, LPCWSTR source,
                                              LPCWSTR areas, LPCWSTR condition, IKeldaAlarmItemBase** item) {
  if (item != nullptr) *item = nullptr;
  CWriteLock lock(&m_groupLock);
  CComPtr<IKeldaAlarmItemBase> created;
  HRESULT hr = CreateAlarmItem(&created);
  if (FAILED(hr)) return hr;
  hr = InitAlarmItem(created, dataItem, itemID, source, areas, condition);
  if (FAILED(hr)) {
    // It may hold this group already.
    created->SetGroup(nullptr);
    return hr;
  }
  try {
    m_pendingItems.push_back(created);
  } catch (const std::bad_alloc&) {
    created->SetGroup(nullptr);
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  // Detach passes the local reference to the caller, while the pending list holds its own. A
  // caller that passes null for the item just leaves it to the group.
  if (item != nullptr) *item = created.Detach();
  return S_OK;
}

STDMETHODIMP COPCAlarmGroupBase::AddPendingItems() {
  CWriteLock lock(&m_groupLock);
  if (m_pendingItems.empty()) {
    m_batchOpen = FALSE;
    return S_OK;
  }
  // Without a connection there is nothing to add to. This and the failures below leave the pending
  // list as it was, so the call can be repeated.
  if (!m_itemManagement) return E_FAIL;
  const DWORD count = static_cast<DWORD>(m_pendingItems.size());
  CTaskMemArray<OPCITEMDEF> definitions;
  HRESULT hr = definitions.Allocate(count);
  if (FAILED(hr)) return hr;
  // These own the item ID texts that the definitions merely point to, so they have to outlive the
  // AddItems call.
  std::vector<CTaskMemText> itemIDs(count);
  for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
    OPCITEMDEF& definition = definitions[i];
    hr = m_pendingItems[i]->GetItemID(&itemIDs[i].p);
    if (SUCCEEDED(hr)) hr = m_pendingItems[i]->GetClientHandle(&definition.hClient);
    definition.szAccessPath = const_cast<LPWSTR>(L"");
    definition.szItemID = itemIDs[i].p;
    definition.bActive = TRUE;
    definition.dwBlobSize = 0;
    definition.pBlob = nullptr;
    definition.vtRequestedDataType = VT_EMPTY;
  }
  if (FAILED(hr)) return hr;
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  // S_FALSE, meaning that some items were refused, counts as success here: the whole batch becomes
  // active and the S_FALSE is returned to the caller.
  hr = m_itemManagement->AddItems(count, definitions.Get(), &results, &errors);
  if (FAILED(hr)) return hr;
  // Entered whatever the item's own result: an item the DA group refused never gets a value.
  for (DWORD i = 0; i < count; ++i) {
    m_pendingItems[i]->SetServerHandle(results[i].hServer);
    // The server allocates each blob separately from the result array, so freeing the array alone
    // would leak them.
    CoTaskMemFree(results[i].pBlob);
    m_activeItems[definitions[i].hClient] = m_pendingItems[i];
  }
  m_pendingItems.clear();
  m_batchOpen = FALSE;
  CoTaskMemFree(results);
  CoTaskMemFree(errors);
  return hr;
}

STDMETHODIMP COPCAlarmGroupBase::OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD dwCount,
                                              OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                                              FILETIME* pftTimeStamps, HRESULT* pErrors) {
  // An empty notification may come with null arrays; they are required only when there are values
  // to read.
  if (dwCount != 0 &&
      (phClientItems == nullptr || pvValues == nullptr || pwQualities == nullptr || pftTimeStamps == nullptr ||
       pErrors == nullptr))
    return E_INVALIDARG;
  CWriteLock lock(&m_groupLock);
  if (!m_connected) return S_OK;
  for (DWORD i = 0; i < dwCount; ++i) {
    const auto found = m_activeItems.find(phClientItems[i]);
    // Evaluate runs with the group lock held, so an item's own lock is taken inside it. Its result
    // is ignored, so a failure in one item does not keep the others from their values.
    if (found != m_activeItems.end()) found->second->Evaluate(&pvValues[i], pwQualities[i], &pftTimeStamps[i], pErrors[i]);
  }
  return S_OK;
}

// Reports two results: the return value tells whether the write call worked, and *error what
// became of this one item. Both have to be checked, because a call can succeed while its item
// fails.
STDMETHODIMP COPCAlarmGroupBase::WriteItemValue(IKeldaAlarmItemBase* item, const VARIANT* value, HRESULT* error) {
  if (item == nullptr || value == nullptr || error == nullptr) return E_POINTER;
  *error = S_OK;
  OPCHANDLE handle = 0;
  HRESULT hr = item->GetServerHandle(&handle);
  if (FAILED(hr)) return hr;
  CComQIPtr<IOPCSyncIO> io;
  {
    // Held just long enough to take a reference, which keeps the DA interface alive if the group
    // disconnects meanwhile. The write itself runs without this lock, so data changes need not
    // wait for it.
    CWriteLock lock(&m_groupLock);
    io = m_itemManagement;
  }
  if (!io) return E_FAIL;
  HRESULT* errors = nullptr;
  hr = io->Write(1, &handle, const_cast<VARIANT*>(value), &errors);
  if (SUCCEEDED(hr) && errors != nullptr) *error = errors[0];
  CoTaskMemFree(errors);
  return hr;
}

std::vector<OPCHANDLE> COPCAlarmGroupBase::GetActiveClientHandles() {
  CWriteLock lock(&m_groupLock);
  std::vector<OPCHANDLE> handles;
  // The map is ordered by key, so the handles come out in ascending order.
  for (const auto& [handle, item] : m_activeItems) handles.push_back(handle);
  return handles;
}

size_t COPCAlarmGroupBase::GetPendingItemCount() {
  CWriteLock lock(&m_groupLock);
  return m_pendingItems.size();
}

BOOL COPCAlarmGroupBase::IsConnected() {
  CWriteLock lock(&m_groupLock);
  return m_connected;
}
