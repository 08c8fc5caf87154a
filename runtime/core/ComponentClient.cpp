/*
 * Holds one component and its subcomponent, acquired and released through the module.
 */
#include "runtime/core/ComponentClient.h"

#include "runtime/core/OPCModule.h"

HRESULT CComponentClient::Acquire(DWORD kind) {
  if (IsHeld()) return E_UNEXPECTED;
  if (_pOPCModule == nullptr) return E_FAIL;
  const HRESULT hr = _pOPCModule->AcquireComponent(0, &m_component, kind, &m_subcomponent);
  // Kept because the module wants the same kind back on release.
  if (SUCCEEDED(hr)) m_kind = kind;
  return hr;
}

HRESULT CComponentClient::Release() {
  if (!IsHeld()) return S_OK;
  const HRESULT hr = _pOPCModule->ReleaseComponent(0, m_component, m_kind, m_subcomponent);
  // A failed release keeps both pointers, so it can be tried again.
  if (FAILED(hr)) return hr;
  m_subcomponent.Release();
  m_component.Release();
  return hr;
}
