#include "runtime/core/OPCScanner.h"

#include "runtime/core/Counters.h"

COPCScanner::COPCScanner() { ObjectCount(kObjectScanner).Raise(); }

COPCScanner::~COPCScanner() { ObjectCount(kObjectScanner).Lower(); }

STDMETHODIMP COPCScanner::Start() {
  ObjectLock lock(this);
  m_started = true;
  return S_OK;
}

STDMETHODIMP COPCScanner::Stop() {
  ObjectLock lock(this);
  m_started = false;
  return S_OK;
}

bool COPCScanner::IsStarted() {
  ObjectLock lock(this);
  return m_started;
}

STDMETHODIMP COPCScanner::SetComponent(IKeldaComponent* component) {
  CComPtr<IKeldaComponent> previous;  // released after the lock is left
  ObjectLock lock(this);
  previous = std::move(m_component);
  m_component = component;
  return S_OK;
}

STDMETHODIMP COPCScanner::SetConfiguration(IKeldaConfiguration* configuration) {
  CComPtr<IKeldaConfiguration> previous;
  ObjectLock lock(this);
  previous = std::move(m_configuration);
  m_configuration = configuration;
  return S_OK;
}

STDMETHODIMP COPCScanner::GetConfiguration(IKeldaConfiguration** configuration) {
  if (configuration == nullptr) return E_POINTER;
  ObjectLock lock(this);
  return m_configuration.CopyTo(configuration);
}

STDMETHODIMP COPCScanner::GetComponent(IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  ObjectLock lock(this);
  return m_component.CopyTo(component);
}

HRESULT COPCScanner::NoTags(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP COPCScanner::GetChannel(LPCWSTR, DWORD, IKeldaChannel** channel) {
  if (channel == nullptr) return E_POINTER;
  *channel = nullptr;
  return E_NOTIMPL;
}
