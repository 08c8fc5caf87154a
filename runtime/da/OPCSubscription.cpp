#include "runtime/da/OPCSubscription.h"

#include <algorithm>

#include "runtime/core/CreateComObject.h"
#include "runtime/core/IKeldaTag.h"
#include "runtime/core/ReadLock.h"
#include "runtime/core/WriteLock.h"

HRESULT COPCSubscription::Create(IKeldaSubscription** subscription) {
  return CreateComObject<COPCSubscription>(subscription);
}

COPCSubscription::COPCSubscription() {
  InitializeCriticalSection(&m_stateLock);
  InitializeCriticalSection(&m_itemLock);
  InitializeCriticalSection(&m_settingsLock);
  InitializeCriticalSection(&m_keepAliveLock);
  CComObject<CSIDataAdviseHolder>* holder = nullptr;
  if (SUCCEEDED(CComObject<CSIDataAdviseHolder>::CreateInstance(&holder))) m_adviseHolder = holder;
}

COPCSubscription::~COPCSubscription() {
  DeleteCriticalSection(&m_keepAliveLock);
  DeleteCriticalSection(&m_settingsLock);
  DeleteCriticalSection(&m_itemLock);
  DeleteCriticalSection(&m_stateLock);
}

STDMETHODIMP COPCSubscription::SetComponent(IKeldaComponent* component) {
  CWriteLock lock(&m_stateLock);
  m_component = component;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetScanner(IKeldaScanner* scanner) {
  CWriteLock lock(&m_stateLock);
  m_scanner = scanner;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetGroup(IKeldaDAGroup* group) {
  CWriteLock lock(&m_stateLock);
  m_group = group;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetMinUpdateRate(DWORD rate) {
  CWriteLock lock(&m_stateLock);
  m_minUpdateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetDefaultUpdateRate(DWORD rate) {
  CWriteLock lock(&m_stateLock);
  m_defaultUpdateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetUpdateMethod(DWORD method) {
  CWriteLock lock(&m_stateLock);
  m_updateMethod = method;
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetUpdateMethod(DWORD* method) {
  if (method == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *method = m_updateMethod;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetInitialUpdateDelay(DWORD milliseconds) {
  CWriteLock lock(&m_stateLock);
  m_initialUpdateDelay = milliseconds;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetUpdateRate(DWORD requested) {
  CWriteLock lock(&m_stateLock);
  const DWORD rate = requested == 0 ? m_defaultUpdateRate : std::max(requested, m_minUpdateRate);
  if (rate == m_updateRate) return S_OK;
  m_updateRate = rate;
  if (m_active) {
    CWriteLock items(&m_itemLock);
    for (IKeldaDAItem* item : m_items) {
      CComPtr<IKeldaTag> tag;
      if (SUCCEEDED(item->GetTag(&tag))) tag->ChangeClientItemRate(this, rate);
    }
  }
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *rate = m_updateRate;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetActive(BOOL active) {
  const BOOL wanted = active ? TRUE : FALSE;
  CWriteLock items(&m_itemLock);
  if (wanted == m_active) return S_OK;
  m_active = wanted;
  for (IKeldaDAItem* item : m_items) RegisterWithTag(item, wanted != FALSE);
  return S_OK;
}

STDMETHODIMP COPCSubscription::IsInactive() {
  return m_active ? S_FALSE : S_OK;
}

STDMETHODIMP COPCSubscription::SetEnable(BOOL enable) {
  CWriteLock lock(&m_stateLock);
  m_enable = enable ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetEnable(BOOL* enable) {
  if (enable == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *enable = m_enable;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetPercentDeadband(FLOAT deadband) {
  CWriteLock lock(&m_settingsLock);
  m_percentDeadband = deadband;
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetPercentDeadband(FLOAT* deadband) {
  if (deadband == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_settingsLock);
  *deadband = m_percentDeadband;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetClientGroupHandle(DWORD handle) {
  CWriteLock lock(&m_settingsLock);
  m_clientGroupHandle = handle;
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetClientGroupHandle(DWORD* handle) {
  if (handle == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_settingsLock);
  *handle = m_clientGroupHandle;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetKeepAlive(DWORD requested, DWORD* revised) {
  if (revised == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_keepAliveLock);
  if (requested != m_keepAlive) m_keepAlive = requested == 1 ? 2 : requested;
  *revised = m_keepAlive;
  return m_keepAlive != requested ? OPC_S_UNSUPPORTEDRATE : S_OK;
}

STDMETHODIMP COPCSubscription::GetKeepAlive(DWORD* keepAlive) {
  if (keepAlive == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_keepAliveLock);
  *keepAlive = m_keepAlive;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetBackgroundClient() {
  CWriteLock lock(&m_stateLock);
  m_foreground = 0;
  m_background = 1;
  return S_OK;
}

STDMETHODIMP COPCSubscription::IsForegroundClient() {
  CReadLock lock(&m_stateLock);
  return m_foreground != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP COPCSubscription::IsBackgroundClient() {
  CReadLock lock(&m_stateLock);
  return m_background != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP COPCSubscription::LockItems() {
  EnterCriticalSection(&m_itemLock);
  return S_OK;
}

STDMETHODIMP COPCSubscription::UnlockItems() {
  LeaveCriticalSection(&m_itemLock);
  CWriteLock settings(&m_settingsLock);
  m_dataAvailable = 0;
  return S_OK;
}

STDMETHODIMP COPCSubscription::AddItem(IKeldaDAItem* item) {
  if (item == nullptr) return E_INVALIDARG;
  const HRESULT inactive = item->IsInactive();
  if (FAILED(inactive)) return inactive;
  if (inactive == S_OK) return E_INVALIDARG;
  CWriteLock items(&m_itemLock);
  if (!m_items.insert(item).second) return E_INVALIDARG;
  if (m_active) RegisterWithTag(item, true);
  return S_OK;
}

STDMETHODIMP COPCSubscription::RemoveItem(IKeldaDAItem* item) {
  CWriteLock items(&m_itemLock);
  if (m_items.erase(item) == 0) return E_INVALIDARG;
  if (m_active) RegisterWithTag(item, false);
  return S_OK;
}

STDMETHODIMP COPCSubscription::Disconnect() {
  {
    CWriteLock lock(&m_stateLock);
    m_enable = FALSE;
  }
  for (const CComConnection& connection : GetConnections()) GetConnectionPoint()->Unadvise(connection.dwCookie);
  return S_OK;
}

HRESULT COPCSubscription::RegisterWithTag(IKeldaDAItem* item, bool registration) {
  CComPtr<IKeldaTag> tag;
  HRESULT hr = item->GetTag(&tag);
  if (FAILED(hr)) return hr;
  DWORD key = 0;
  hr = item->GetCacheKey(&key);
  if (FAILED(hr)) return hr;
  return registration ? tag->AddClientItem(this, key, item) : tag->RemoveClientItem(this, key, item);
}
