/*
 * Holds a component and its subcomponent, either counted as a client through the module or merely
 * looked up. m_isClient records which, because a counted hold must be given back through the
 * module before its references are dropped.
 */
#include "runtime/core/process/ComponentClient.h"

#include "runtime/core/process/OPCModule.h"

HRESULT CComponentClient::Acquire(DWORD kind) {
  if (IsHeld()) return E_UNEXPECTED;
  if (_pOPCModule == nullptr) return E_FAIL;
  const HRESULT hr = _pOPCModule->AcquireComponent(0, &m_component, kind, &m_subcomponent);
  if (SUCCEEDED(hr)) {
    m_kind = kind;
    m_isClient = true;
  }
  return hr;
}

HRESULT CComponentClient::Find(DWORD kind) {
  if (IsHeld()) return E_UNEXPECTED;
  if (_pOPCModule == nullptr) return E_FAIL;
  HRESULT hr = _pOPCModule->FindComponent(0, &m_component);
  if (SUCCEEDED(hr) && !m_component) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = m_component->GetSubcomponent(kind, &m_subcomponent);
  // A component kept without its subcomponent would make IsHeld true, and later attempts would
  // answer E_UNEXPECTED.
  if (FAILED(hr)) {
    m_subcomponent.Release();
    m_component.Release();
    return hr;
  }
  m_kind = kind;
  m_isClient = false;
  return S_OK;
}

HRESULT CComponentClient::Release() {
  if (!IsHeld()) return S_OK;
  if (!m_isClient) {
    m_subcomponent.Release();
    m_component.Release();
    return S_OK;
  }
  const HRESULT hr = _pOPCModule->ReleaseComponent(0, m_component, m_kind, m_subcomponent);
  if (FAILED(hr)) return hr;
  m_subcomponent.Release();
  m_component.Release();
  return hr;
}
