#pragma once
// One client's hold on component 0 of the module: acquired for a client kind when a server object
// (or a hold of the manager) begins, released when it ends. Not thread-safe: its owner serialises.

#include "platform/com/ComPtr.h"
#include "runtime/core/process/IKeldaComponent.h"

class CComponentClient {
 public:
  CComponentClient() = default;
  CComponentClient(const CComponentClient&) = delete;
  CComponentClient& operator=(const CComponentClient&) = delete;

  // The module's AcquireComponent (S_OK: this call created the component; S_FALSE: it existed).
  HRESULT Acquire(DWORD kind);
  // The running component and its subcomponent of the kind, without becoming a client of it
  // (E_FAIL when no component runs). Release then only drops the references.
  HRESULT Find(DWORD kind);
  // The module's ReleaseComponent; S_OK without a hold. On failure the hold stays.
  HRESULT Release();

  bool IsHeld() const { return static_cast<bool>(m_component); }
  IKeldaComponent* Component() const { return m_component; }
  IKeldaSubcomponent* Subcomponent() const { return m_subcomponent; }

 private:
  CComPtr<IKeldaComponent> m_component;
  CComPtr<IKeldaSubcomponent> m_subcomponent;
  DWORD m_kind = 0;
  bool m_isClient = false;
};
