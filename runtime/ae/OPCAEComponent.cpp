#include "runtime/ae/OPCAEComponent.h"

#include "runtime/ae/OPCConditionEvent.h"
#include "runtime/ae/OPCEventCategory.h"
#include "runtime/ae/OPCTrackingEvent.h"
#include "runtime/core/CreateComObject.h"
#include "runtime/core/ReadLock.h"
#include "runtime/core/WriteLock.h"

namespace {

// The standard attributes.
constexpr DWORD kAckComment = 0xEA000000;
constexpr DWORD kCurrentValue = 0xEA000002;
constexpr DWORD kLimitValueExceeded = 0xEA000003;
constexpr DWORD kNextLimit = 0xEA000004;
constexpr DWORD kPreviousLimit = 0xEA000005;
constexpr DWORD kDeadband = 0xEA000006;
constexpr DWORD kLoopDescription = 0xEA000007;
constexpr DWORD kNormalState = 0xEA000008;
constexpr DWORD kDeviceName = 0xEA00000B;
constexpr DWORD kErrorCodeString = 0xEA00000C;
constexpr DWORD kBatchID = 0xEA00000D;
constexpr DWORD kPreviousValue = 0xEA00000F;
constexpr DWORD kNewValue = 0xEA000010;
constexpr DWORD kNameOfParameter = 0xEA000011;
constexpr DWORD kComment = 0xEA000012;

struct SStandardCategory {
  SEventCategory category;
  std::vector<COPCEventCategory::SAttribute> attributes;
};

std::vector<SStandardCategory> StandardCategories() {
  const COPCEventCategory::SAttribute ack{kAckComment, VT_BSTR};
  const std::vector<COPCEventCategory::SAttribute> change = {
      {kPreviousValue, VT_R8}, {kNewValue, VT_R8}, {kNameOfParameter, VT_BSTR}, ack};
  std::vector<COPCEventCategory::SAttribute> operatorChange = change;
  operatorChange.push_back({kComment, VT_BSTR});
  return {
      {{0xEC000005, kEventTypeSimple, L"Device Failure"},
       {{kDeviceName, VT_BSTR}, {kErrorCodeString, VT_BSTR}, ack}},
      {{0xEC000006, kEventTypeSimple, L"Batch Status"}, {{kBatchID, VT_R8}, ack}},
      {{0xEC000007, kEventTypeSimple, L"System Message"}, {ack}},
      {{0xEC000008, kEventTypeTracking, L"Operator Process Change"}, operatorChange},
      {{0xEC000009, kEventTypeTracking, L"System Configuration"}, change},
      {{0xEC00000A, kEventTypeTracking, L"Advanced Control"}, change},
      {{0xEC000100, kEventTypeCondition, L"Limit"},
       {{kCurrentValue, VT_R8},
        {kLimitValueExceeded, VT_R8},
        {kNextLimit, VT_R8},
        {kPreviousLimit, VT_R8},
        {kDeadband, VT_R8},
        {kLoopDescription, VT_BSTR},
        ack}},
      {{0xEC000101, kEventTypeCondition, L"Digital"},
       {{kNormalState, VT_BOOL}, {kCurrentValue, VT_BOOL}, {kLoopDescription, VT_BSTR}, ack}},
      {{0xEC000102, kEventTypeCondition, L"Alarm Active"}, {ack}},
  };
}

}  // namespace

COPCAEComponent::COPCAEComponent() {
  InitializeCriticalSection(&m_registryLock);
  InitializeCriticalSection(&m_subscriptionLock);
}

COPCAEComponent::~COPCAEComponent() {
  m_subscriptions.clear();
  m_categoryObjects.clear();
  DeleteCriticalSection(&m_subscriptionLock);
  DeleteCriticalSection(&m_registryLock);
}

HRESULT COPCAEComponent::Create(IKeldaSubcomponent** subcomponent) {
  return CreateComObject<COPCAEComponent>(subcomponent);
}

HRESULT COPCAEComponent::FinalConstruct() {
  for (const SStandardCategory& standard : StandardCategories()) {
    CComPtr<IKeldaEventCategory> category;
    const HRESULT hr = COPCEventCategory::Create(standard.category.id, standard.category.eventType,
                                                 standard.attributes, &category);
    if (FAILED(hr)) return hr;
    m_categories.push_back(standard.category);
    m_categoryObjects.emplace(standard.category.id, category);
  }
  m_conditions = {
      {L"ALARM_ACTIVE", {}},
      {L"DIGITAL_EXCEPTION", {}},
      {L"LIMIT_EXCEEDED", {L"LO_LO", L"LO", L"HI", L"HI_HI"}},
  };
  return S_OK;
}

HRESULT COPCAEComponent::GetCategory(DWORD id, SEventCategory* category) {
  if (category == nullptr) return E_POINTER;
  CReadLock lock(&m_registryLock);
  for (const auto& entry : m_categories) {
    if (entry.id != id) continue;
    *category = entry;
    return S_OK;
  }
  return E_INVALIDARG;
}

const SCondition* COPCAEComponent::FindCondition(const std::wstring& name) {
  CReadLock lock(&m_registryLock);
  for (const auto& condition : m_conditions)
    if (condition.name == name) return &condition;
  return nullptr;
}

STDMETHODIMP COPCAEComponent::GetCategory(DWORD id, IKeldaEventCategory** category) {
  if (category == nullptr) return E_POINTER;
  *category = nullptr;
  CReadLock lock(&m_registryLock);
  const auto found = m_categoryObjects.find(id);
  if (found == m_categoryObjects.end()) return E_INVALIDARG;
  return found->second.CopyTo(category);
}

STDMETHODIMP COPCAEComponent::AddSubscription(IKeldaEventSubscription* subscription) {
  if (subscription == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_subscriptionLock);
  m_subscriptions.insert(subscription);
  return S_OK;
}

STDMETHODIMP COPCAEComponent::RemoveSubscription(IKeldaEventSubscription* subscription) {
  CWriteLock lock(&m_subscriptionLock);
  return m_subscriptions.erase(subscription) > 0 ? S_OK : E_INVALIDARG;
}

STDMETHODIMP COPCAEComponent::FireEvent(IKeldaEvent* event) {
  if (event == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_subscriptionLock);
  bool failed = false;
  for (IKeldaEventSubscription* subscription : m_subscriptions) failed |= FAILED(subscription->ProcessEvent(event));
  return failed ? S_FALSE : S_OK;
}

STDMETHODIMP COPCAEComponent::CreateEventRecord(DWORD eventType, IKeldaEvent** event) {
  if (event == nullptr) return E_POINTER;
  *event = nullptr;
  switch (eventType) {
    case kEventTypeSimple:
      return CreateComObject<COPCEvent>(event);
    case kEventTypeTracking:
      return CreateComObject<COPCTrackingEvent>(event);
    case kEventTypeCondition:
      return CreateComObject<COPCConditionEvent>(event);
    default:
      return E_INVALIDARG;
  }
}
