#include "runtime/da/OPCDAComponent.h"

#include "runtime/core/CreateComObject.h"

HRESULT COPCDAComponent::Create(IKeldaSubcomponent** subcomponent) {
  return CreateComObject<COPCDAComponent>(subcomponent);
}

HRESULT COPCDAComponent::ReadSettings() {
  IKeldaComponent* component = GetComponent();
  if (component == nullptr) return S_OK;
  DWORD minimum = m_minUpdateRate.load();
  DWORD preset = m_defaultUpdateRate.load();
  component->ReadRegistryDword(L"MinUpdateRate", &minimum);
  component->ReadRegistryDword(L"DefaultUpdateRate", &preset);
  m_minUpdateRate = minimum;
  m_defaultUpdateRate = preset;
  return S_OK;
}
