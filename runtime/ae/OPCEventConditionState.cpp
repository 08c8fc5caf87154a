/*
 * Tracks one condition on one source and turns its changes into events. Setters, Activate and
 * Deactivate update fields under one critical section and note reportable changes as bits in
 * m_changeMask. They fire nothing themselves: the caller wraps them in BeginUpdate and EndUpdate,
 * and the outermost EndUpdate builds an event from the current fields and passes it to the A&E
 * component. Sub-condition texts and severities come from the condition object, overlaid with this
 * state's overrides. Methods call each other with the lock held, so the lock has to be re-entrant.
 */
#include "runtime/ae/OPCEventConditionState.h"

#include <new>
#include <vector>

#include "platform/automation/oleauto.h"
#include "platform/kernel/system.h"
#include "runtime/ae/LiveNumbers.h"
#include "runtime/ae/OPCConditionEvent.h"
#include "runtime/ae/OPCEventCategory.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/ae/TaskMemArray.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// One registry serves all states: a state claims its cookie in FinalConstruct, may swap it in
// SetCookie and gives it back in the destructor.
CLiveNumbers& Cookies() {
  static CLiveNumbers registry;
  return registry;
}

// Null and empty text become the same value, and so the same key in the override maps.
std::wstring TextOf(LPCWSTR text) { return text != nullptr ? text : L""; }

template <class Map, class Value>
HRESULT StoreOverride(Map* map, LPCWSTR name, const Value& value) {
  try {
    (*map)[TextOf(name)] = value;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

// The types must match first, so a VT_I4 of 1 and a VT_R8 of 1.0 count as different. Two VT_NULL
// values need their own test because VarCmp answers VARCMP_NULL for them, not VARCMP_EQ. An error
// from VarCmp also counts as different.
bool ValuesEqual(const VARIANT& a, const VARIANT& b) {
  if (a.vt == VT_NULL && b.vt == VT_NULL) return true;
  return a.vt == b.vt && VarCmp(&a, &b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

}  // namespace

COPCEventConditionState::COPCEventConditionState() : m_defaultSubCondition(kSubConditionDefault) {
  InitializeCriticalSection(&m_lock);
  Count().Raise();
}

COPCEventConditionState::~COPCEventConditionState() {
  if (m_cookie != 0) Cookies().Release(m_cookie);
  // Released here, since the member destructors would run only after the instance count has been
  // lowered.
  m_attributes.clear();
  m_category.Release();
  m_condition.Release();
  DeleteCriticalSection(&m_lock);
  Count().Lower();
}

CInstanceCount& COPCEventConditionState::Count() {
  static CInstanceCount count;
  return count;
}

HRESULT COPCEventConditionState::FinalConstruct() {
  m_cookie = Cookies().Claim();
  return S_OK;
}

DWORD COPCEventConditionState::GetCookie() {
  CReadLock lock(&m_lock);
  return m_cookie;
}

WORD COPCEventConditionState::StateBits() const {
  WORD bits = 0;
  if (m_enabled) bits |= OPC_CONDITION_ENABLED;
  if (m_active) bits |= OPC_CONDITION_ACTIVE;
  if (m_acked) bits |= OPC_CONDITION_ACKED;
  return bits;
}

void COPCEventConditionState::SetAckedFlag(BOOL acked) {
  // Reduces any non-zero BOOL to TRUE; otherwise a 2 would compare as a change against a stored 1.
  acked = acked != FALSE;
  if (acked == m_acked) return;
  m_changeMask |= OPC_CHANGE_ACK_STATE;
  m_acked = acked;
  // Acknowledging stamps the current time as the event time too. Withdrawing an acknowledgement
  // leaves both times as they were.
  if (acked) {
    GetCurrentFileTime(&m_lastAckTime);
    m_eventTime = m_lastAckTime;
  }
}

void COPCEventConditionState::SetActiveFlag(BOOL active, const FILETIME& time) {
  active = active != FALSE;
  // A repeated activation stops here, so m_condLastActive keeps the start of the active period
  // while Activate moves m_subCondLastActive on. Active at 10:00 and in another sub-condition at
  // 10:05 gives 10:00 and 10:05.
  if (active == m_active) return;
  m_changeMask |= OPC_CHANGE_ACTIVE_STATE;
  m_active = active;
  if (active) {
    m_condLastActive = time;
    m_comment.clear();
    return;
  }
  // These fields describe the sub-condition in force, and an inactive condition has none.
  // m_subCondLastActive is kept, because Acknowledge still compares against it after the condition
  // has returned to normal.
  m_activeSubCondition.clear();
  m_ascDefinition.clear();
  m_ascDescription.clear();
  m_ascSeverity = 0;
  m_condLastInactive = time;
}

void COPCEventConditionState::ApplySeverity(DWORD severity) {
  // Must come before the equality test. If a condition at severity 500 goes inactive with no
  // return severity, m_ascSeverity drops to 0 but m_severity stays 500; on reactivation at 500
  // nothing has changed, yet m_ascSeverity has to become 500 again.
  if (m_active) m_ascSeverity = severity;
  if (severity == m_severity) return;
  m_severity = severity;
  m_changeMask |= OPC_CHANGE_SEVERITY;
}

void COPCEventConditionState::ApplyMessage(const std::wstring& message) {
  if (message == m_message) return;
  m_message = message;
  m_changeMask |= OPC_CHANGE_MESSAGE;
}

// The condition is asked first, so an override for a name it does not know has no effect. Each
// override stands alone: with just a severity override of 800, both texts still come from the
// condition.
HRESULT COPCEventConditionState::GetSubConditionInfo(LPCWSTR name, std::wstring* definition, DWORD* severity,
                                                     std::wstring* description) {
  CReadLock lock(&m_lock);
  if (!m_condition) return E_FAIL;
  CTaskMemText conditionDefinition;
  CTaskMemText conditionDescription;
  const HRESULT hr = m_condition->GetSubCondition(name, &conditionDefinition.p, severity, &conditionDescription.p);
  if (FAILED(hr)) return hr;
  const std::wstring key = TextOf(name);
  const auto definitionOverride = m_definitionOverrides.find(key);
  const auto severityOverride = m_severityOverrides.find(key);
  const auto descriptionOverride = m_descriptionOverrides.find(key);
  *definition = definitionOverride != m_definitionOverrides.end() ? definitionOverride->second
                                                                  : std::wstring(conditionDefinition.Text());
  // The entry's presence decides, not its value, so 0 is a valid override.
  if (severityOverride != m_severityOverrides.end()) *severity = severityOverride->second;
  *description = descriptionOverride != m_descriptionOverrides.end() ? descriptionOverride->second
                                                                     : std::wstring(conditionDescription.Text());
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::Acknowledge(LPCWSTR acknowledgerID, LPCWSTR comment, const FILETIME* activeTime,
                                                  DWORD cookie) {
  CWriteLock lock(&m_lock);
  // Tested before the time and the cookie, so a late second acknowledgement gets this success code
  // whatever it carries.
  if (m_acked) return OPC_S_ALREADYACKED;
  // The time ties the acknowledgement to one activation. If the sub-condition became active at
  // 10:00 and again at 10:05, a client that answers the 10:00 event is refused.
  if (activeTime == nullptr || FileTimeDiffers(*activeTime, m_subCondLastActive)) return OPC_E_INVALIDTIME;
  if (cookie != m_cookie) return E_INVALIDARG;
  return RouteAcknowledge(acknowledgerID, comment);
}

// Makes no checks and changes nothing in this state: the component decides, and ApplyAcknowledge
// is the method that records the result.
STDMETHODIMP COPCEventConditionState::RouteAcknowledge(LPCWSTR acknowledgerID, LPCWSTR comment) {
  CWriteLock lock(&m_lock);
  if (m_aeComponent == nullptr) return E_FAIL;
  return m_aeComponent->AcknowledgeCondition(this, acknowledgerID, comment);
}

// Opens its own bracket, so it fires at once when called alone and leaves the event to the outer
// bracket when nested. On a state that is already acknowledged it replaces the ID and comment but
// sets no change bit.
STDMETHODIMP COPCEventConditionState::ApplyAcknowledge(LPCWSTR acknowledgerID, LPCWSTR comment) {
  BeginUpdate();
  SetAckedFlag(TRUE);
  m_eventAckRequired = FALSE;
  m_acknowledgerID = TextOf(acknowledgerID);
  m_comment = TextOf(comment);
  return EndUpdate();
}

// The event fired here carries the previous event time, since clearing the flag does not stamp a
// new one.
STDMETHODIMP COPCEventConditionState::Unacknowledge() {
  BeginUpdate();
  SetAckedFlag(FALSE);
  return EndUpdate();
}

STDMETHODIMP COPCEventConditionState::Activate(LPCWSTR subCondition, const FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  if (m_ackRequired) SetAckedFlag(FALSE);
  // Has to precede ApplySeverity, which writes m_ascSeverity only while the state is active.
  SetActiveFlag(TRUE, *time);
  std::wstring definition;
  std::wstring description;
  DWORD severity = 0;
  const HRESULT hr = GetSubConditionInfo(subCondition, &definition, &severity, &description);
  if (FAILED(hr)) return hr;
  const std::wstring name = TextOf(subCondition);
  // Moving to another sub-condition while active sets this bit without the active bit.
  // Deactivation empties the stored name, so coming back to the same named sub-condition sets the
  // bit again.
  if (name != m_activeSubCondition) {
    m_activeSubCondition = name;
    m_changeMask |= OPC_CHANGE_SUBCONDITION;
  }
  m_ascDescription = description;
  m_ascDefinition = definition;
  m_subCondLastActive = *time;
  // The sub-condition's description becomes the event message, replacing one set earlier through
  // SetMessage.
  ApplyMessage(m_ascDescription);
  ApplySeverity(severity);
  m_eventTime = *time;
  return S_OK;
}

// A null time is rejected by Activate.
STDMETHODIMP COPCEventConditionState::ActivateDefault(const FILETIME* time) {
  CWriteLock lock(&m_lock);
  return Activate(m_defaultSubCondition.c_str(), time);
}

STDMETHODIMP COPCEventConditionState::Deactivate(const FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  // A return severity of 0 means that none is configured and the last severity stays. The message
  // has a separate flag because an empty text is a valid message.
  if (m_returnSeverity != 0) ApplySeverity(m_returnSeverity);
  if (m_returnMessageEnabled) ApplyMessage(m_returnMessage);
  m_eventTime = *time;
  SetActiveFlag(FALSE, *time);
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetReturnToNormal(DWORD severity, BOOL messageEnabled, LPCWSTR message) {
  CWriteLock lock(&m_lock);
  m_returnSeverity = severity;
  m_returnMessageEnabled = messageEnabled;
  m_returnMessage = TextOf(message);
  // An inactive state takes the values at once, as no Deactivate may follow to apply them. An
  // active one keeps its current severity and message until Deactivate.
  if (!m_active) {
    if (m_returnSeverity != 0) ApplySeverity(m_returnSeverity);
    if (m_returnMessageEnabled) ApplyMessage(m_returnMessage);
  }
  return S_OK;
}

// Returns with the lock held, so other threads wait until the matching EndUpdate, which must run
// on the same thread.
STDMETHODIMP COPCEventConditionState::BeginUpdate() {
  EnterCriticalSection(&m_lock);
  // Bits left by setters called outside a bracket are dropped here and do not reach this bracket's
  // event.
  if (m_depth++ == 0) m_changeMask = 0;
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::EndUpdate() {
  // Entered once more here, so that an unbalanced call leaves the lock as it found it.
  CWriteLock lock(&m_lock);
  if (m_depth == 0) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  // With two nested brackets the inner close takes the depth from 2 to 1 and fires nothing; the
  // outer one takes it to 0 and fires. The lock is still held, so no other thread can alter the
  // fields while the event is built.
  if (--m_depth == 0 && m_changeMask != 0) hr = FireConditionEvent();
  // Gives back the entry made by BeginUpdate, even when firing failed. The entry made above is
  // left to the guard.
  LeaveCriticalSection(&m_lock);
  return hr;
}

HRESULT COPCEventConditionState::FireConditionEvent() {
  // Without a component there is nobody to tell, so a state can be set up before it is attached
  // without its brackets failing.
  if (m_aeComponent == nullptr) return S_OK;
  CComPtr<IKeldaEvent> event;
  const HRESULT hr = CreateConditionEvent(&event);
  if (FAILED(hr)) return hr;
  return m_aeComponent->FireEvent(event);
}

// Copies the current fields into a new event, with hr carried through so that the first failure
// skips the remaining steps. The caller receives the event's reference on success and null on
// failure.
STDMETHODIMP COPCEventConditionState::CreateConditionEvent(IKeldaEvent** event) {
  if (event == nullptr) return E_POINTER;
  *event = nullptr;
  CReadLock lock(&m_lock);
  CComPtr<IKeldaEvent> created;
  HRESULT hr = CreateComObject<COPCConditionEvent>(&created);
  if (SUCCEEDED(hr)) hr = created->SetSource(m_source.c_str());
  if (SUCCEEDED(hr)) hr = created->SetAreas(m_areas.c_str());
  if (SUCCEEDED(hr)) hr = created->SetTime(&m_eventTime);
  if (SUCCEEDED(hr)) hr = created->SetMessage(m_message.c_str());
  if (SUCCEEDED(hr)) hr = created->SetCategory(m_category);
  if (SUCCEEDED(hr)) hr = created->SetSeverity(m_severity);
  for (auto it = m_attributes.begin(); it != m_attributes.end() && SUCCEEDED(hr); ++it)
    hr = created->SetAttribute(it->first, &it->second);
  CComQIPtr<IKeldaConditionEvent> condition(created);
  // From here on a successful hr guarantees that condition is not null, which the calls below rely
  // on.
  if (SUCCEEDED(hr) && !condition) hr = E_NOINTERFACE;
  CTaskMemText conditionName;
  // A state without a condition cannot produce an event.
  if (SUCCEEDED(hr)) hr = m_condition ? m_condition->GetName(&conditionName.p) : E_FAIL;
  if (SUCCEEDED(hr)) hr = condition->SetConditionName(conditionName.Text());
  if (SUCCEEDED(hr)) hr = condition->SetSubConditionName(m_activeSubCondition.c_str());
  if (SUCCEEDED(hr)) hr = condition->SetActorID(m_acknowledgerID.c_str());
  if (SUCCEEDED(hr)) hr = condition->SetChangeMask(m_changeMask);
  if (SUCCEEDED(hr)) hr = condition->SetNewState(StateBits());
  if (SUCCEEDED(hr)) hr = condition->SetQuality(m_quality);
  if (SUCCEEDED(hr)) hr = condition->SetAckRequired(m_eventAckRequired);
  // This time and the cookie below are the two values that Acknowledge checks, so a client has to
  // send back both as received.
  if (SUCCEEDED(hr)) hr = condition->SetActiveTime(&m_subCondLastActive);
  if (SUCCEEDED(hr)) hr = condition->SetCookie(m_cookie);
  if (SUCCEEDED(hr)) {
    CComVariant comment(m_comment.c_str());
    hr = created->SetAttribute(kAttributeAckComment, &comment);
  }
  if (FAILED(hr)) return hr;
  *event = created.Detach();
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::GetActive(BOOL* active) {
  if (active == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  *active = m_active;
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::GetAcked(BOOL* acked) {
  if (acked == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  *acked = m_acked;
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::GetConditionName(LPWSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  // The lock covers just the copying of the reference. GetName then runs without it, and the
  // reference keeps the condition alive if SetCondition replaces it meanwhile.
  CComPtr<IKeldaEventCondition> condition;
  {
    CReadLock lock(&m_lock);
    condition = m_condition;
  }
  return condition ? condition->GetName(name) : E_FAIL;
}

STDMETHODIMP COPCEventConditionState::GetSource(LPWSTR* source) {
  if (source == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  return CopyToTaskMemString(m_source.c_str(), source, FALSE);
}

STDMETHODIMP COPCEventConditionState::GetAttribute(DWORD attributeID, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  // Initialised first, so an unknown attribute leaves a valid empty value. An attribute that
  // SetCategory prepared but nobody has set succeeds with an empty value.
  VariantInit(value);
  CReadLock lock(&m_lock);
  const auto found = m_attributes.find(attributeID);
  if (found == m_attributes.end()) return E_FAIL;
  return VariantCopy(value, &found->second);
}

STDMETHODIMP COPCEventConditionState::GetConditionStateStruct(DWORD count, const DWORD* attributeIDs,
                                                              OPCCONDITIONSTATE* state) {
  if (state == nullptr || (count != 0 && attributeIDs == nullptr)) return E_POINTER;
  // Initialised before filling, so that after a failure at any step FreeConditionState meets no
  // stray pointers. The second initialisation below keeps the caller from seeing freed ones.
  InitConditionState(state);
  CReadLock lock(&m_lock);
  const HRESULT hr = FillConditionState(count, attributeIDs, state);
  if (FAILED(hr)) {
    FreeConditionState(state);
    InitConditionState(state);
  }
  return hr;
}

HRESULT COPCEventConditionState::FillConditionState(DWORD count, const DWORD* attributeIDs,
                                                    OPCCONDITIONSTATE* state) {
  state->wState = StateBits();
  HRESULT hr = CopyToTaskMemString(m_activeSubCondition.c_str(), &state->szActiveSubCondition, TRUE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(m_ascDefinition.c_str(), &state->szASCDefinition, TRUE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(m_ascDescription.c_str(), &state->szASCDescription, TRUE);
  if (SUCCEEDED(hr)) hr = CopyToTaskMemString(m_acknowledgerID.c_str(), &state->szAcknowledgerID, TRUE);
  // A comment is sent only with its acknowledger, and never as nothing.
  if (SUCCEEDED(hr) && !m_acknowledgerID.empty())
    hr = CopyToTaskMemString(m_comment.empty() ? L" " : m_comment.c_str(), &state->szComment, FALSE);
  if (FAILED(hr)) return hr;
  state->dwASCSeverity = m_ascSeverity;
  state->wQuality = m_quality;
  state->ftLastAckTime = m_lastAckTime;
  state->ftSubCondLastActive = m_subCondLastActive;
  state->ftCondLastActive = m_condLastActive;
  state->ftCondLastInactive = m_condLastInactive;
  hr = FillSubConditions(state);
  if (FAILED(hr) || count == 0) return hr;
  CTaskMemArray<VARIANT> values;
  CTaskMemArray<HRESULT> errors;
  hr = values.Allocate(count);
  if (SUCCEEDED(hr)) hr = errors.Allocate(count);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) {
    // An unknown attribute fails by itself and not the whole call: for ids 5 and 9 with only 5
    // stored, the errors are the result of the copy and E_FAIL.
    errors[i] = E_FAIL;
    const auto found = m_attributes.find(attributeIDs[i]);
    if (found != m_attributes.end()) errors[i] = VariantCopy(&values[i], &found->second);
  }
  // The count is set together with both arrays after the allocations have succeeded, so the
  // structure does not announce attributes it lacks.
  state->dwNumEventAttrs = count;
  state->pEventAttributes = values.Detach();
  state->pErrors = errors.Detach();
  return S_OK;
}

HRESULT COPCEventConditionState::FillSubConditions(OPCCONDITIONSTATE* state) {
  if (!m_condition) return S_OK;
  DWORD count = 0;
  LPWSTR* queried = nullptr;
  HRESULT hr = m_condition->QuerySubConditionNames(&count, &queried);
  if (FAILED(hr)) return hr;
  // The names belong to the structure from here on: a failure frees them with it.
  CTaskMemArray<LPWSTR> definitions;
  CTaskMemArray<LPWSTR> descriptions;
  CTaskMemArray<DWORD> severities;
  state->dwNumSCs = count;
  state->pszSCNames = queried;
  hr = definitions.Allocate(count);
  if (SUCCEEDED(hr)) hr = descriptions.Allocate(count);
  if (SUCCEEDED(hr)) hr = severities.Allocate(count);
  for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
    std::wstring definition;
    std::wstring description;
    // Lists the sub-conditions with this state's overrides, the same values that Activate would
    // apply.
    hr = GetSubConditionInfo(queried[i], &definition, &severities[i], &description);
    if (SUCCEEDED(hr)) hr = CopyToTaskMemString(definition.c_str(), &definitions[i], FALSE);
    if (SUCCEEDED(hr)) hr = CopyToTaskMemString(description.c_str(), &descriptions[i], FALSE);
  }
  if (FAILED(hr)) return hr;
  state->pszSCDefinitions = definitions.Detach();
  state->pszSCDescriptions = descriptions.Detach();
  state->pdwSCSeverities = severities.Detach();
  return S_OK;
}

// Leaves the acknowledged flag alone; the next Activate uses the setting.
STDMETHODIMP COPCEventConditionState::SetAckRequired(BOOL required) {
  CWriteLock lock(&m_lock);
  m_ackRequired = required;
  m_eventAckRequired = required;
  return S_OK;
}

// Stored as a plain pointer without a reference, so this state does not keep the component alive.
// Null detaches it: events are then dropped and RouteAcknowledge fails.
STDMETHODIMP COPCEventConditionState::SetAEComponent(IKeldaAEComponent* component) {
  CWriteLock lock(&m_lock);
  m_aeComponent = component;
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetAreas(LPCWSTR areas) {
  CWriteLock lock(&m_lock);
  m_areas = TextOf(areas);
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetAttribute(DWORD attributeID, const VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  // Creates an empty entry for an id not seen before, whether or not the category declares it.
  CComVariant& stored = m_attributes[attributeID];
  if (ValuesEqual(stored, *value)) return S_OK;
  const HRESULT hr = stored.Copy(value);
  if (FAILED(hr)) return hr;
  m_changeMask |= OPC_CHANGE_ATTRIBUTE;
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetCategory(IKeldaEventCategory* category) {
  if (category == nullptr) return E_INVALIDARG;
  std::vector<DWORD> ids;
  // Asked before the lock is taken and before anything is changed, so a failure leaves the old
  // category in place.
  const HRESULT hr = GetCategoryAttributeIds(category, &ids);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  m_category = category;
  // Makes an empty entry for each declared attribute, discarding an earlier value, and sets no
  // change bit.
  for (DWORD id : ids) m_attributes[id].Clear();
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetCondition(IKeldaEventCondition* condition) {
  CWriteLock lock(&m_lock);
  m_condition = condition;
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetMessage(LPCWSTR message) {
  CWriteLock lock(&m_lock);
  ApplyMessage(TextOf(message));
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetQuality(WORD quality) {
  CWriteLock lock(&m_lock);
  if (quality != m_quality) {
    m_quality = quality;
    m_changeMask |= OPC_CHANGE_QUALITY;
  }
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetSeverity(DWORD severity) {
  CWriteLock lock(&m_lock);
  ApplySeverity(severity);
  return S_OK;
}

STDMETHODIMP COPCEventConditionState::SetSource(LPCWSTR source) {
  CWriteLock lock(&m_lock);
  m_source = TextOf(source);
  return S_OK;
}

// Sets no change bit, so by itself it causes no event. A later activation, deactivation or new
// acknowledgement overwrites the time.
STDMETHODIMP COPCEventConditionState::SetEventTime(const FILETIME* time) {
  if (time == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  m_eventTime = *time;
  return S_OK;
}

// Like the two setters below, this does not touch the values of a sub-condition already active;
// they follow at the next Activate.
STDMETHODIMP COPCEventConditionState::SetSubConditionDefinition(LPCWSTR subCondition, LPCWSTR definition) {
  CWriteLock lock(&m_lock);
  return StoreOverride(&m_definitionOverrides, subCondition, TextOf(definition));
}

STDMETHODIMP COPCEventConditionState::SetSubConditionSeverity(LPCWSTR subCondition, DWORD severity) {
  CWriteLock lock(&m_lock);
  return StoreOverride(&m_severityOverrides, subCondition, severity);
}

STDMETHODIMP COPCEventConditionState::SetSubConditionDescription(LPCWSTR subCondition, LPCWSTR description) {
  CWriteLock lock(&m_lock);
  return StoreOverride(&m_descriptionOverrides, subCondition, TextOf(description));
}

STDMETHODIMP COPCEventConditionState::SetCookie(DWORD cookie) {
  CWriteLock lock(&m_lock);
  // On refusal the old cookie stays in force. m_cookie changes only after the registry has
  // accepted the swap, so the destructor releases the number that is registered.
  if (!Cookies().Replace(m_cookie, cookie)) return E_INVALIDARG;
  m_cookie = cookie;
  return S_OK;
}
