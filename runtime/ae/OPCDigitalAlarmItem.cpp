/*
 * Turns a boolean value into an active or inactive condition. SetUpConditionState gives the state
 * its category, severity and message; after that, Judge compares each value with the alarm value
 * and calls UpdateDigitalCondition when the decision is new. The definition has to be attached
 * through SetGroup before a condition state is set.
 */
#include "runtime/ae/OPCDigitalAlarmItem.h"

#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/util/WriteLock.h"

void COPCDigitalAlarmItem::AttachDefinition(IKeldaAlarmDefinitionBase* definition) {
  COPCAlarmItem::AttachDefinition(definition);
  // Let go first, so that null, or a definition without the digital interface, leaves nothing over
  // from the previous group.
  m_digitalDefinition.Release();
  if (definition != nullptr)
    definition->QueryInterface(IID_IKeldaDigitalAlarmDefinition, reinterpret_cast<void**>(&m_digitalDefinition));
}

HRESULT COPCDigitalAlarmItem::SetUpConditionState() {
  HRESULT hr = COPCAlarmItem::SetUpConditionState();
  if (FAILED(hr)) return hr;
  // Both come from SetGroup, so a state given before the group is refused here.
  if (!m_digitalDefinition || m_aeComponent == nullptr) return E_FAIL;
  CComPtr<IKeldaEventCategory> category;
  DWORD severity = 0;
  std::wstring message;
  hr = m_aeComponent->GetCategory(kCategoryDigital, &category);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetCategory(category);
  if (SUCCEEDED(hr)) hr = m_digitalDefinition->GetSeverity(&severity);
  if (SUCCEEDED(hr))
    hr = ComposeDefinitionText([this](LPWSTR* body) { return m_digitalDefinition->GetMessageText(body); }, &message);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetSubConditionSeverity(kSubConditionDefault, severity);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetSubConditionDescription(kSubConditionDefault, message.c_str());
  return hr;
}

HRESULT COPCDigitalAlarmItem::IsAlarmActive(VARIANT_BOOL value, BOOL* active) {
  CWriteLock lock(&m_itemLock);
  if (!m_digitalDefinition) return E_FAIL;
  BOOL alarmValue = FALSE;
  const HRESULT hr = m_digitalDefinition->GetAlarmValue(&alarmValue);
  // Truth values are compared, so VARIANT_TRUE (-1) matches an alarm value of TRUE (1). With alarm
  // value FALSE, VARIANT_FALSE gives false == false, which is active.
  if (SUCCEEDED(hr)) *active = (value != VARIANT_FALSE) == (alarmValue != FALSE);
  return hr;
}

HRESULT COPCDigitalAlarmItem::Judge(const VARIANT& value, const FILETIME& time) {
  BOOL active = FALSE;
  const HRESULT hr = IsAlarmActive(value.boolVal, &active);
  if (FAILED(hr)) return hr;
  // The first value goes on even when it is inactive: m_lastActive starts as FALSE and would
  // otherwise hide it.
  if (m_initialized && active == m_lastActive) return S_OK;
  return UpdateDigitalCondition(active, value.boolVal, time);
}

HRESULT COPCDigitalAlarmItem::UpdateDigitalCondition(BOOL active, VARIANT_BOOL value, const FILETIME& time) {
  CWriteLock lock(&m_itemLock);
  if (!m_digitalDefinition) return E_FAIL;
  m_lastActive = active;
  m_initialized = TRUE;
  BOOL ackRequired = FALSE;
  // Only an activation looks at the enable flag, so a condition can still return to normal after
  // its definition was disabled. That return requires no acknowledgement.
  if (active) {
    BOOL enable = FALSE;
    HRESULT hr = m_digitalDefinition->GetEnable(&enable);
    if (SUCCEEDED(hr)) hr = m_digitalDefinition->GetAckRequired(&ackRequired);
    if (FAILED(hr)) return hr;
    if (!enable) return S_FALSE;
  }
  BOOL alarmValue = FALSE;
  HRESULT hr = m_digitalDefinition->GetAlarmValue(&alarmValue);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetAckRequired(ackRequired);
  if (SUCCEEDED(hr)) hr = active ? m_conditionState->ActivateDefault(&time) : m_conditionState->Deactivate(&time);
  if (FAILED(hr)) return hr;
  // Normal is the opposite of the alarm value: alarm value TRUE gives normal state false. The
  // current value goes out as a LONG, -1 for true and 0 for false.
  CComVariant normalState(alarmValue == FALSE);
  CComVariant current(static_cast<LONG>(value != VARIANT_FALSE ? -1 : 0));
  hr = m_conditionState->SetAttribute(kAttributeNormalState, &normalState);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetAttribute(kAttributeCurrentValue, &current);
  return FAILED(hr) ? hr : SetLoopDescription();
}
