#include "runtime/da/OPCDAComponent.h"

#include "platform/com/objbase.h"
#include "runtime/core/CreateComObject.h"
#include "runtime/core/TimeUtils.h"
#include "runtime/da/IKeldaServer.h"

namespace {

IKeldaServer* AsServer(COPCServerObjectBase* server) { return dynamic_cast<IKeldaServer*>(server); }

}  // namespace

HRESULT COPCDAComponent::Create(IKeldaSubcomponent** subcomponent) {
  return CreateComObject<COPCDAComponent>(subcomponent);
}

STDMETHODIMP COPCDAComponent::SetConfiguration(IKeldaConfiguration* configuration) {
  COPCSubcomponent::SetConfiguration(configuration);
  return ForEachServer([configuration](COPCServerObjectBase* server) {
    IKeldaServer* da = AsServer(server);
    return da != nullptr ? da->AttachConfiguration(configuration) : S_OK;
  });
}

STDMETHODIMP COPCDAComponent::Disconnect() {
  return ForEachServer([](COPCServerObjectBase* server) {
    IKeldaServer* da = AsServer(server);
    const HRESULT groups = da != nullptr ? da->DisconnectGroups() : S_OK;
    const HRESULT object = CoDisconnectObject(server->GetIdentity(), 0);
    return groups != S_OK ? groups : object;
  });
}

HRESULT COPCDAComponent::ReadSettings() {
  IKeldaComponent* component = GetComponent();
  if (component == nullptr) return S_OK;
  DWORD minimum = m_minUpdateRate.load();
  DWORD preset = m_defaultUpdateRate.load();
  component->ReadRegistryDword(L"MinUpdateRate", &minimum);
  component->ReadRegistryDword(L"DefaultUpdateRate", &preset);
  m_minUpdateRate = minimum;
  SetDefaultUpdateRate(preset);
  return S_OK;
}

STDMETHODIMP COPCDAComponent::GetBandWidth(DWORD* bandWidth) {
  if (bandWidth == nullptr) return E_INVALIDARG;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetBandWidth(bandWidth) : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetDefaultTimeBias(LONG* minutes) {
  if (minutes == nullptr) return E_INVALIDARG;
  return GetTimeZoneBias(minutes) ? S_OK : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetServerState(DWORD* state) {
  if (state == nullptr) return E_INVALIDARG;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetServerState(state) : E_FAIL;
}

STDMETHODIMP COPCDAComponent::GetMinUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  *rate = m_minUpdateRate.load();
  return S_OK;
}

STDMETHODIMP COPCDAComponent::GetDefaultUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  *rate = m_defaultUpdateRate.load();
  return S_OK;
}

STDMETHODIMP COPCDAComponent::SetMinUpdateRate(DWORD rate) {
  m_minUpdateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCDAComponent::SetDefaultUpdateRate(DWORD rate) {
  m_defaultUpdateRate = rate != 0 ? rate : kDefaultUpdateRate;
  return S_OK;
}
