/*
 * Forwards the component's requests to the kind's server objects and offers derived classes hooks
 * for starting. Broadcasts go through the server set, so one object's failure turns the answer
 * into S_FALSE but doesn't end the round.
 */
#include "runtime/core/process/OPCSubcomponent.h"

#include "platform/com/objbase.h"

STDMETHODIMP COPCSubcomponent::Start() {
  // Settings come first, so OnStart can rely on them and isn't run when reading them fails.
  const HRESULT hr = ReadSettings();
  if (FAILED(hr)) return hr;
  return OnStart();
}

STDMETHODIMP COPCSubcomponent::SetComponent(IKeldaComponent* component) {
  m_component.store(component);
  return S_OK;
}

STDMETHODIMP COPCSubcomponent::SetConfiguration(IKeldaConfiguration* configuration) {
  m_configuration.store(configuration);
  return S_OK;
}

STDMETHODIMP COPCSubcomponent::ShutdownRequest(LPCWSTR reason) {
  return m_servers.ForEach([reason](COPCServerObjectBase* server) { return server->SendShutdownRequest(reason); });
}

STDMETHODIMP COPCSubcomponent::Disconnect() {
  return m_servers.ForEach([](COPCServerObjectBase* server) { return CoDisconnectObject(server->GetIdentity(), 0); });
}
