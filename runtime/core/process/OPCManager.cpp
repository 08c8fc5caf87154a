/*
 * Gives automation callers the manager interfaces of the running component and turns a nonzero
 * hold value into one client of the DA or A&E kind. The lookups go through the module and never
 * create component 0, so they answer E_FAIL while it does not exist. Puts from outside check the
 * caller, then change the hold under a lock that both sides share.
 */
#include "runtime/core/process/OPCManager.h"

#include "runtime/core/process/CallerAccess.h"
#include "runtime/core/process/OPCModule.h"
#include "runtime/core/util/WriteLock.h"

COPCManager::COPCManager() { InitializeCriticalSection(&m_holdLock); }

COPCManager::~COPCManager() { DeleteCriticalSection(&m_holdLock); }

void COPCManager::FinalRelease() {
  // Calls PutHold directly, so no caller check can refuse the release; a side already at 0 is left
  // alone.
  PutHold(m_holdDA, kClientKindDA, 0);
  PutHold(m_holdAE, kClientKindAE, 0);
}

STDMETHODIMP COPCManager::GetComponentManager(IKeldaComponentManager** ComponentManager) {
  if (ComponentManager == nullptr) return E_POINTER;
  *ComponentManager = nullptr;
  CComPtr<IKeldaComponent> component;
  if (_pOPCModule == nullptr || FAILED(_pOPCModule->FindComponent(0, &component))) return E_FAIL;
  return component->QueryInterface(ComponentManager);
}

template <class Manager>
HRESULT COPCManager::GetSubcomponentManager(DWORD kind, Manager** manager) {
  if (manager == nullptr) return E_POINTER;
  *manager = nullptr;
  CComPtr<IKeldaComponent> component;
  CComPtr<IKeldaSubcomponent> subcomponent;
  if (_pOPCModule == nullptr || FAILED(_pOPCModule->GetSubcomponent(0, &component, kind, &subcomponent)))
    return E_FAIL;
  return subcomponent->QueryInterface(manager);
}

STDMETHODIMP COPCManager::GetDAComponentManager(IKeldaDAComponentManager** DAComponentManager) {
  return GetSubcomponentManager(kClientKindDA, DAComponentManager);
}

STDMETHODIMP COPCManager::GetAEComponentManager(IKeldaAEComponentManager** AEComponentManager) {
  return GetSubcomponentManager(kClientKindAE, AEComponentManager);
}

HRESULT COPCManager::GetHold(const SHold& hold, LONG* value) {
  if (value == nullptr) return E_POINTER;
  // A read waits for a put in progress and so sees its final value.
  CWriteLock lock(&m_holdLock);
  *value = hold.value;
  return S_OK;
}

HRESULT COPCManager::PutHold(SHold& hold, DWORD kind, LONG value) {
  CWriteLock lock(&m_holdLock);
  if (value == hold.value) return S_OK;
  // Only changes between zero and nonzero touch the client: putting 1, then 5, acquires once, and
  // a single 0 releases it.
  if (value != 0 && hold.value != 0) {
    hold.value = value;
    return S_OK;
  }
  const HRESULT hr = value != 0 ? hold.client.Acquire(kind) : hold.client.Release();
  // The old value stays on failure, so repeating the put tries again instead of matching the
  // equality test above.
  if (FAILED(hr)) return hr;
  hold.value = value;
  return S_OK;
}

STDMETHODIMP COPCManager::get_HoldDA(LONG* pVal) { return GetHold(m_holdDA, pVal); }
STDMETHODIMP COPCManager::put_HoldDA(LONG newVal) {
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  return PutHold(m_holdDA, kClientKindDA, newVal);
}
STDMETHODIMP COPCManager::get_HoldAE(LONG* pVal) { return GetHold(m_holdAE, pVal); }
STDMETHODIMP COPCManager::put_HoldAE(LONG newVal) {
  if (FAILED(CheckAdministrativeCaller())) return E_ACCESSDENIED;
  return PutHold(m_holdAE, kClientKindAE, newVal);
}
