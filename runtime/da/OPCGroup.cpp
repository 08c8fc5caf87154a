#include "runtime/da/OPCGroup.h"

#include <cmath>

#include "platform/com/objbase.h"
#include "runtime/core/CallTrace.h"
#include "runtime/core/CoreUtils.h"
#include "runtime/core/Counters.h"
#include "runtime/core/OPCStructUtils.h"
#include "runtime/core/ReadLock.h"
#include "runtime/core/WriteLock.h"
#include "runtime/da/IKeldaDAItem.h"
#include "runtime/da/OPCDeletableObject.h"
#include "runtime/da/OPCSubscription.h"

namespace {

enum EGroupCounter : DWORD {
  kCountGetState = 97,
  kCountSetState = 98,
  kCountSetName = 99,
  kCountCloneGroup = 100,
  kCountSetKeepAlive = 134,
  kCountGetKeepAlive = 135,
};

bool IsPercent(FLOAT value) { return std::isfinite(value) && value >= 0.0f && value <= 100.0f; }

}  // namespace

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
  ObjectCount(kObjectGroup).Raise();
}

COPCGroup::~COPCGroup() {
  SetRemoved(TRUE);
  if (m_subscription) m_subscription->SetGroup(nullptr);
  DeleteCriticalSection(&m_itemsLock);
  DeleteCriticalSection(&m_stateLock);
  ObjectCount(kObjectGroup).Lower();
}

void COPCGroup::Count(DWORD counterId) {
  if (m_component) m_component->CountCall(counterId);
}

CComPtr<IKeldaSubscription> COPCGroup::Subscription() {
  CReadLock lock(&m_stateLock);
  return m_subscription;
}

// IOPCGroupStateMgt

STDMETHODIMP COPCGroup::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                                 FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                                 OPCHANDLE* phServerGroup) {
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
  return CopyToTaskMemString(m_name.c_str(), name, FALSE);
}

HRESULT COPCGroup::_SetState(const DWORD* requestedRate, DWORD* revisedRate, const BOOL* active, const LONG* timeBias,
                             const FLOAT* percentDeadband, const DWORD* locale, const OPCHANDLE* clientGroup) {
  Count(kCountSetState);
  if (IsRemoved() == S_OK) return E_FAIL;
  if (revisedRate == nullptr) return E_INVALIDARG;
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
  DWORD revised = 0;
  HRESULT hr = subscription->GetUpdateRate(&revised);
  if (FAILED(hr)) return hr;
  if (active != nullptr) {
    hr = subscription->SetActive(*active);
    if (FAILED(hr)) return hr;
  }
  *revisedRate = revised;
  return requestedRate != nullptr && *requestedRate != revised ? OPC_S_UNSUPPORTEDRATE : S_OK;
}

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
  HRESULT hr = server->AddGroup(name, FALSE, rate, clientHandle, &timeBias, &deadband, locale, &serverHandle, &revised,
                                IID_IUnknown, &clone);
  if (FAILED(hr)) return hr;
  hr = clone->QueryInterface(riid, reinterpret_cast<void**>(group));
  if (hr == E_INVALIDARG) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    server->RemoveGroup(serverHandle, FALSE);
    return hr;
  }
  return S_OK;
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
  if (!found) return E_INVALIDARG;
  const HRESULT hr = found->GetClientHandle(clientHandle);
  if (FAILED(hr)) return hr;
  *item = found.Detach();
  return S_OK;
}

STDMETHODIMP COPCGroup::GetLocaleID(LCID* locale) {
  if (locale == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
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

STDMETHODIMP COPCGroup::SetServer(IKeldaServer* server) { return server != nullptr ? Attach(server) : Detach(); }

HRESULT COPCGroup::Attach(IKeldaServer* server) {
  CComPtr<IKeldaConfiguration> configuration;
  HRESULT hr = server->GetConfiguration(&configuration);
  if (FAILED(hr)) return hr;
  if (configuration) AttachConfiguration(configuration);

  CComPtr<IKeldaSubscription> subscription;
  hr = COPCSubscription::Create(&subscription);
  if (SUCCEEDED(hr)) hr = subscription->SetComponent(m_component);
  if (SUCCEEDED(hr)) hr = subscription->SetScanner(m_scanner);
  if (SUCCEEDED(hr)) hr = subscription->SetGroup(this);
  if (FAILED(hr)) return hr;
  CComPtr<IConnectionPointContainer> points;
  if (FAILED(subscription->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
    subscription->SetGroup(nullptr);
    return E_NOINTERFACE;
  }
  hr = ConfigureSubscription(subscription);
  if (FAILED(hr)) {
    subscription->SetGroup(nullptr);
    return hr;
  }
  // The server is kept only once the group is whole, so a failed attach leaves no pointer to it.
  CWriteLock lock(&m_stateLock);
  m_server = server;
  m_subscription = subscription;
  m_subscriptionPoints = points;
  return S_OK;
}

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

HRESULT COPCGroup::Detach() {
  CComPtr<IKeldaSubscription> subscription;
  CComPtr<IConnectionPointContainer> points;
  {
    CWriteLock lock(&m_stateLock);
    if (m_server == nullptr || !m_scanner || !m_subscription || !m_subscriptionPoints) return E_NOINTERFACE;
    subscription = std::move(m_subscription);
    points = std::move(m_subscriptionPoints);
    m_server = nullptr;
  }
  return subscription->SetGroup(nullptr);
}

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

STDMETHODIMP COPCGroup::SetGroupName(LPCWSTR name) {
  if (name == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_stateLock);
  m_name = name;
  return S_OK;
}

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

STDMETHODIMP COPCGroup::SetEnable(BOOL enable) {
  CWriteLock lock(&m_stateLock);
  return m_subscription ? m_subscription->SetEnable(enable) : E_NOINTERFACE;
}

STDMETHODIMP COPCGroup::SetRemoved(BOOL removed) {
  CWriteLock lock(&m_stateLock);
  m_removed = removed ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP COPCGroup::IsRemoved() { return m_removed ? S_OK : S_FALSE; }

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
  CComPtr<IKeldaServer> server;
  GetServer(&server);
  return server ? server->SetLastUpdateTime(time) : E_FAIL;
}

STDMETHODIMP COPCGroup::Disconnect() {
  CComPtr<IKeldaSubscription> subscription = Subscription();
  if (!subscription) return CoDisconnectObject(nullptr, 0);
  subscription->Disconnect();
  subscription->SetGroup(nullptr);
  return CoDisconnectObject(subscription, 0);
}

STDMETHODIMP COPCGroup::LookupItem(DWORD, IKeldaDAItem** item) {
  if (item == nullptr) return E_INVALIDARG;
  *item = nullptr;
  return OPC_E_INVALIDHANDLE;
}
