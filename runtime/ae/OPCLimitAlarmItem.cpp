/*
 * Turns a numeric value into the state of a limit condition. AttachDefinition fetches the limit
 * interface that the later steps need, and SetUpConditionState loads severities and texts through
 * it. After that, Judge takes a snapshot of the limits, classifies the value and calls
 * UpdateLimitCondition when the class differs from m_lastClass or nothing has been judged yet.
 * That method activates or deactivates the condition and then writes time and attributes.
 */
#include "runtime/ae/OPCLimitAlarmItem.h"

#include "runtime/ae/StandardEventIds.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/util/WriteLock.h"

namespace {

constexpr LONG kLoLo = 0;
constexpr LONG kLo = 1;
constexpr LONG kHi = 2;
constexpr LONG kHiHi = 3;
constexpr LONG kNoRecord = -1;

// The record of an alarm class; kNoRecord for normal and for anything else.
LONG RecordOfClass(LONG limitClass) {
  // Classes and records number differently because normal takes class 2: HI is class 3 but record
  // 2, HI_HI is class 4 but record 3.
  switch (limitClass) {
    case kClassLoLo:
      return kLoLo;
    case kClassLo:
      return kLo;
    case kClassHi:
      return kHi;
    case kClassHiHi:
      return kHiHi;
    default:
      return kNoRecord;
  }
}

// The limit of a record as an attribute: empty for no record or a disabled one.
CComVariant LimitOf(const SLimitAlarmLevels& levels, LONG record) {
  if (record == kNoRecord || !levels.levels[record].enable) return CComVariant();
  return CComVariant(levels.levels[record].limit);
}

}  // namespace

void COPCLimitAlarmItem::AttachDefinition(IKeldaAlarmDefinitionBase* definition) {
  COPCAlarmItem::AttachDefinition(definition);
  // Dropped first so that a null definition, or one without the limit interface, leaves the
  // pointer null; SetUpConditionState and Judge then answer E_FAIL.
  m_limitDefinition.Release();
  if (definition != nullptr)
    definition->QueryInterface(IID_IKeldaLimitAlarmDefinition, reinterpret_cast<void**>(&m_limitDefinition));
}

HRESULT COPCLimitAlarmItem::SetUpConditionState() {
  HRESULT hr = COPCAlarmItem::SetUpConditionState();
  if (FAILED(hr)) return hr;
  if (!m_limitDefinition || m_aeComponent == nullptr) return E_FAIL;
  CComPtr<IKeldaEventCategory> category;
  hr = m_aeComponent->GetCategory(kCategoryLimit, &category);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetCategory(category);
  DWORD severities[kLimitLevelCount] = {};
  std::wstring messages[kLimitLevelCount];
  // The severities and messages are all read before the first sub-condition is written, so a
  // failed read leaves no sub-condition half set.
  for (LONG i = 0; i < kLimitLevelCount && SUCCEEDED(hr); ++i) {
    hr = m_limitDefinition->GetSeverity(i, &severities[i]);
    if (SUCCEEDED(hr))
      hr = ComposeDefinitionText([this, i](LPWSTR* body) { return m_limitDefinition->GetMessageText(i, body); },
                                 &messages[i]);
  }
  for (LONG i = 0; i < kLimitLevelCount && SUCCEEDED(hr); ++i) {
    LPCWSTR name = kLimitSubConditions[i];
    hr = m_conditionState->SetSubConditionSeverity(name, severities[i]);
    if (SUCCEEDED(hr)) hr = m_conditionState->SetSubConditionDefinition(name, L"Default Definition Text");
    if (SUCCEEDED(hr)) hr = m_conditionState->SetSubConditionDescription(name, messages[i].c_str());
  }
  return hr;
}

LONG COPCLimitAlarmItem::ClassifyLimit(const SLimitAlarmLevels& levels, double x) {
  const auto& l = levels.levels;
  // The outer limit is tested before the inner one, since a value past LO_LO is normally past LO
  // too. With LO_LO 10 and LO 20, 5 gives LO_LO and 15 gives LO; with LO_LO disabled, 5 gives LO.
  if (l[kLoLo].enable && x <= l[kLoLo].limit) return kClassLoLo;
  if (l[kLo].enable && x <= l[kLo].limit) return kClassLo;
  if (l[kHiHi].enable && x >= l[kHiHi].limit) return kClassHiHi;
  if (l[kHi].enable && x >= l[kHi].limit) return kClassHi;
  return kClassNormal;
}

HRESULT COPCLimitAlarmItem::Judge(const VARIANT& value, const FILETIME& time) {
  if (!m_limitDefinition) return E_FAIL;
  // One copy of the four records: a reload in between never mixes old and new limits.
  SLimitAlarmLevels levels{};
  const HRESULT hr = m_limitDefinition->GetLevels(&levels);
  if (FAILED(hr)) return hr;
  const LONG limitClass = ClassifyLimit(levels, value.dblVal);
  // m_lastClass starts as normal, so without m_initialized a first normal value would be skipped
  // and its attributes not written.
  if (m_initialized && limitClass == m_lastClass) return S_OK;
  return UpdateLimitCondition(levels, limitClass, value.dblVal, time);
}

HRESULT COPCLimitAlarmItem::UpdateLimitCondition(const SLimitAlarmLevels& levels, LONG limitClass, double x,
                                                 const FILETIME& time) {
  CWriteLock lock(&m_itemLock);
  if (!m_limitDefinition) return E_FAIL;
  m_lastClass = limitClass;
  m_initialized = TRUE;
  CComVariant current(x);
  const LONG record = RecordOfClass(limitClass);
  if (record == kNoRecord && limitClass != kClassNormal) return E_INVALIDARG;
  BOOL ackRequired = FALSE;
  if (record != kNoRecord) {
    if (!levels.levels[record].enable) return S_FALSE;
    ackRequired = levels.levels[record].ackRequired;
  }
  CComVariant deadband;
  deadband.vt = VT_R8;
  // Read before the condition state is touched, so a failure here leaves that state as it was.
  HRESULT hr = m_definition->GetDeadband(&deadband.dblVal);
  if (SUCCEEDED(hr)) hr = m_conditionState->SetAckRequired(ackRequired);
  if (FAILED(hr)) return hr;
  CComVariant exceeded, next, previous;
  if (record == kNoRecord) {
    hr = m_conditionState->Deactivate(&time);
  } else {
    exceeded = LimitOf(levels, record);
    // Next is the limit further out, previous the one further in. With HI 80 and HI_HI 90, 85
    // gives exceeded 80, next 90, previous empty; 95 gives exceeded 90, next empty, previous 80.
    next = LimitOf(levels, record == kLo ? kLoLo : record == kHi ? kHiHi : kNoRecord);
    previous = LimitOf(levels, record == kLoLo ? kLo : record == kHiHi ? kHi : kNoRecord);
    hr = m_conditionState->Activate(kLimitSubConditions[record], &time);
  }
  if (SUCCEEDED(hr)) hr = m_conditionState->SetEventTime(&time);
  // On a return to normal, exceeded, next and previous are still empty here, which replaces the
  // limits of the last alarm.
  const std::pair<DWORD, const CComVariant*> attributes[] = {{kAttributeCurrentValue, &current},
                                                             {kAttributeDeadband, &deadband},
                                                             {kAttributeLimitValueExceeded, &exceeded},
                                                             {kAttributeNextLimit, &next},
                                                             {kAttributePreviousLimit, &previous}};
  for (const auto& [id, attribute] : attributes)
    if (SUCCEEDED(hr)) hr = m_conditionState->SetAttribute(id, attribute);
  return FAILED(hr) ? hr : SetLoopDescription();
}
