#include "runtime/ae/OPCAEComponent.h"

#include "runtime/core/CreateComObject.h"
#include "runtime/core/ReadLock.h"
#include "runtime/core/WriteLock.h"

COPCAEComponent::COPCAEComponent() { InitializeCriticalSection(&m_lock); }

COPCAEComponent::~COPCAEComponent() { DeleteCriticalSection(&m_lock); }

HRESULT COPCAEComponent::Create(IKeldaSubcomponent** subcomponent) {
  return CreateComObject<COPCAEComponent>(subcomponent);
}

HRESULT COPCAEComponent::FinalConstruct() {
  CWriteLock lock(&m_lock);
  m_categories = {
      {0xEC000005, kEventTypeSimple, L"Device Failure"},
      {0xEC000006, kEventTypeSimple, L"Batch Status"},
      {0xEC000007, kEventTypeSimple, L"System Message"},
      {0xEC000008, kEventTypeTracking, L"Operator Process Change"},
      {0xEC000009, kEventTypeTracking, L"System Configuration"},
      {0xEC00000A, kEventTypeTracking, L"Advanced Control"},
      {0xEC000100, kEventTypeCondition, L"Limit"},
      {0xEC000101, kEventTypeCondition, L"Digital"},
      {0xEC000102, kEventTypeCondition, L"Alarm Active"},
  };
  m_conditions = {
      {L"ALARM_ACTIVE", {}},
      {L"DIGITAL_EXCEPTION", {}},
      {L"LIMIT_EXCEEDED", {L"LO_LO", L"LO", L"HI", L"HI_HI"}},
  };
  return S_OK;
}

HRESULT COPCAEComponent::GetCategory(DWORD id, SEventCategory* category) {
  if (category == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  for (const auto& entry : m_categories) {
    if (entry.id != id) continue;
    *category = entry;
    return S_OK;
  }
  return E_INVALIDARG;
}

const SCondition* COPCAEComponent::FindCondition(const std::wstring& name) {
  CReadLock lock(&m_lock);
  for (const auto& condition : m_conditions)
    if (condition.name == name) return &condition;
  return nullptr;
}
