#include "runtime/ae/OPCEventCategory.h"

#include "runtime/core/CreateComObject.h"

HRESULT COPCEventCategory::Create(DWORD id, DWORD eventType, const std::vector<SAttribute>& attributes,
                                  IKeldaEventCategory** category) {
  if (category == nullptr) return E_POINTER;
  *category = nullptr;
  CComObject<COPCEventCategory>* created = nullptr;
  HRESULT hr = TrackOutOfMemory(CComObject<COPCEventCategory>::CreateInstance(&created));
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaEventCategory> held(created);
  created->m_id = id;
  created->m_eventType = eventType;
  for (const SAttribute& attribute : attributes)
    if (!created->m_attributes.emplace(attribute.id, attribute.type).second) return E_FAIL;
  *category = held.Detach();
  return S_OK;
}

STDMETHODIMP COPCEventCategory::GetID(DWORD* id) {
  if (id == nullptr) return E_POINTER;
  *id = m_id;
  return S_OK;
}

STDMETHODIMP COPCEventCategory::GetEventType(DWORD* eventType) {
  if (eventType == nullptr) return E_POINTER;
  *eventType = m_eventType;
  return S_OK;
}

STDMETHODIMP COPCEventCategory::GetAttributeType(DWORD attributeID, VARTYPE* type) {
  if (type == nullptr) return E_POINTER;
  const auto found = m_attributes.find(attributeID);
  if (found == m_attributes.end()) return E_FAIL;
  *type = found->second;
  return S_OK;
}
