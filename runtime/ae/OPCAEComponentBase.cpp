/*
 * Keeps the A&E component's categories, conditions, condition states and subscriptions, and
 * answers client queries from them. Construction registers the standard categories and conditions,
 * which stay until destruction, while states and subscriptions come and go and are dropped by
 * OnStop. The registry lock covers categories, conditions and states; the client lock covers
 * subscriptions. Lookups hand out references taken under the registry lock, so callers can go on
 * using an object after the lock is released. FireEvent passes an event to the subscriptions with
 * the client lock held.
 */
#include "runtime/ae/OPCAEComponentBase.h"

#include <new>

#include "platform/com/objbase.h"
#include "runtime/ae/OPCConditionEvent.h"
#include "runtime/ae/OPCEventCondition.h"
#include "runtime/ae/OPCEventConditionState.h"
#include "runtime/ae/OPCEventSubscription.h"
#include "runtime/ae/OPCStandardEventCategory.h"
#include "runtime/ae/OPCTrackingEvent.h"
#include "runtime/ae/StandardEventIds.h"
#include "runtime/ae/TaskMemArray.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

// Mask of the event types known here; a query whose bits all lie outside it is refused.
constexpr DWORD kAllEventTypes = kEventTypeSimple | kEventTypeTracking | kEventTypeCondition;

// Gives each category class a plain function of the same signature, so that
// CreateStandardCategories can loop over them. The registry holds its own reference, and the local
// one ends with the call.
template <class Category>
HRESULT AddStandardCategory(COPCAEComponentBase* component) {
  CComPtr<IKeldaEventCategory> category;
  const HRESULT hr = CreateComObject<Category>(&category);
  return FAILED(hr) ? hr : component->AddCategory(category);
}

}  // namespace

COPCAEComponentBase::COPCAEComponentBase() {
  InitializeCriticalSection(&m_registryLock);
  InitializeCriticalSection(&m_clientLock);
  Count().Raise();
}

// The containers are emptied by hand because members are destroyed only after this body, when both
// critical sections are already gone. Objects released here still find the locks in place.
COPCAEComponentBase::~COPCAEComponentBase() {
  m_states.clear();
  m_subscriptions.clear();
  m_conditions.clear();
  m_categories.clear();
  DeleteCriticalSection(&m_clientLock);
  DeleteCriticalSection(&m_registryLock);
  Count().Lower();
}

// The function-local static is built at the first call, so the count exists before the first
// constructor raises it. All instances share it.
CInstanceCount& COPCAEComponentBase::Count() {
  static CInstanceCount count;
  return count;
}

// Conditions are registered only once the categories are in. The first failure is the result.
HRESULT COPCAEComponentBase::FinalConstruct() {
  const HRESULT hr = CreateStandardCategories();
  return TrackOutOfMemory(FAILED(hr) ? hr : RegisterStandardConditions());
}

// Stops at the first failure and leaves the categories added so far in the registry. Two classes
// answering the same ID would fail here, since AddCategory refuses a duplicate.
HRESULT COPCAEComponentBase::CreateStandardCategories() {
  for (HRESULT (*add)(COPCAEComponentBase*) :
       {&AddStandardCategory<COPCAlarmActiveEventCategory>, &AddStandardCategory<COPCLimitEventCategory>,
        &AddStandardCategory<COPCDigitalEventCategory>, &AddStandardCategory<COPCOperatorProcessChangeEventCategory>,
        &AddStandardCategory<COPCSystemConfigurationEventCategory>,
        &AddStandardCategory<COPCAdvancedControlEventCategory>,
        &AddStandardCategory<COPCSystemMessageEventCategory>, &AddStandardCategory<COPCBatchStatusEventCategory>,
        &AddStandardCategory<COPCDeviceFailureEventCategory>}) {
    const HRESULT hr = add(this);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The first two conditions get just the default subcondition. The limit condition has several, so
// it is built unregistered and added only when they are all in place; no lookup can find it half
// filled.
HRESULT COPCAEComponentBase::RegisterStandardConditions() {
  HRESULT hr = CreateCondition(kConditionAlarmActive);
  if (SUCCEEDED(hr)) hr = CreateCondition(kConditionDigitalException);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaEventCondition> limit;
  hr = NewCondition(kConditionLimitExceeded, &limit);
  for (LPCWSTR subCondition : kLimitSubConditions)
    if (SUCCEEDED(hr)) hr = limit->AddSubCondition(subCondition);
  return FAILED(hr) ? hr : AddCondition(limit);
}

// Makes a named condition without registering it. The caller receives the only reference, and on
// failure the output is not written, so callers pass in an empty pointer.
HRESULT COPCAEComponentBase::NewCondition(LPCWSTR name, IKeldaEventCondition** condition) {
  CComPtr<IKeldaEventCondition> created;
  HRESULT hr = CreateComObject<COPCEventCondition>(&created);
  if (SUCCEEDED(hr)) hr = created->SetName(name);
  if (SUCCEEDED(hr)) *condition = created.Detach();
  return hr;
}

HRESULT COPCAEComponentBase::CreateCondition(LPCWSTR name) {
  CComPtr<IKeldaEventCondition> condition;
  HRESULT hr = NewCondition(name, &condition);
  if (SUCCEEDED(hr)) hr = condition->AddSubCondition(kSubConditionDefault);
  return FAILED(hr) ? hr : AddCondition(condition);
}

// The ID is read before the lock is taken, so that call into the category does not run under it.
// emplace never replaces: if ID 7 is already present, a second category with ID 7 gets E_FAIL and
// the first one stays.
HRESULT COPCAEComponentBase::AddCategory(IKeldaEventCategory* category) {
  if (category == nullptr) return E_INVALIDARG;
  DWORD id = 0;
  const HRESULT hr = category->GetID(&id);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_registryLock);
  try {
    return m_categories.emplace(id, category).second ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
}

// Works like AddCategory, with the condition's own name as the key. A name already registered
// gives E_FAIL and keeps the earlier condition.
HRESULT COPCAEComponentBase::AddCondition(IKeldaEventCondition* condition) {
  if (condition == nullptr) return E_INVALIDARG;
  CTaskMemText name;
  const HRESULT hr = condition->GetName(&name.p);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_registryLock);
  try {
    return m_conditions.emplace(name.Text(), condition).second ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
}

// The state is tied to this component before it is inserted, because other threads can find it
// from then on. A null source is filed under the same key that StatesOf uses for null. Several
// states may share one source.
HRESULT COPCAEComponentBase::AddConditionState(LPCWSTR source, IKeldaEventConditionState* state) {
  if (state == nullptr) return E_INVALIDARG;
  const HRESULT hr = state->SetAEComponent(this);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_registryLock);
  try {
    // A multimap keeps equal keys in the order they were inserted.
    m_states.emplace(source != nullptr ? source : L"", state);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT COPCAEComponentBase::CreateConditionStateObject(IKeldaEventConditionState** state) {
  return CreateComObject<COPCEventConditionState>(state);
}

// Condition, areas and source are set before AddConditionState, so a state becomes visible only
// when complete. If a step fails, the new state is released and the output stays null. On success
// the registry and the caller hold a reference each.
STDMETHODIMP COPCAEComponentBase::CreateConditionState(IKeldaEventCondition* condition, LPCWSTR areas,
                                                       LPCWSTR source, IKeldaEventConditionState** state) {
  if (state == nullptr) return E_POINTER;
  *state = nullptr;
  CComPtr<IKeldaEventConditionState> created;
  HRESULT hr = CreateConditionStateObject(&created);
  if (SUCCEEDED(hr)) hr = created->SetCondition(condition);
  if (SUCCEEDED(hr)) hr = created->SetAreas(areas);
  if (SUCCEEDED(hr)) hr = created->SetSource(source);
  if (SUCCEEDED(hr)) hr = AddConditionState(source, created);
  if (SUCCEEDED(hr)) *state = created.Detach();
  return hr;
}

// Answers two parallel arrays, where ids[i] belongs to descriptions[i]. A category matches when it
// shares at least one bit with eventType, so asking for simple and tracking together returns the
// categories of either. Unknown bits are ignored as long as one known bit is set. The outputs are
// written only after both arrays are filled, so a failure leaves them null and the count zero.
STDMETHODIMP COPCAEComponentBase::QueryEventCategories(DWORD eventType, DWORD* count, DWORD** ids,
                                                       LPWSTR** descriptions) {
  if (count == nullptr || ids == nullptr || descriptions == nullptr) return E_POINTER;
  *count = 0;
  *ids = nullptr;
  *descriptions = nullptr;
  if ((eventType & kAllEventTypes) == 0) return E_INVALIDARG;
  CReadLock lock(&m_registryLock);
  // Plain pointers are enough because the read lock is held until the function returns.
  std::vector<IKeldaEventCategory*> matching;
  try {
    for (const auto& [id, category] : m_categories) {
      DWORD type = 0;
      // A category that cannot tell its type is left out, while a failing ID or description below
      // fails the whole query.
      if (SUCCEEDED(category->GetEventType(&type)) && (type & eventType) != 0) matching.push_back(category);
    }
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  CTaskMemArray<DWORD> idArray;
  CTaskMemArray<LPWSTR> descriptionArray;
  HRESULT hr = idArray.Allocate(matching.size());
  if (SUCCEEDED(hr)) hr = descriptionArray.Allocate(matching.size());
  for (size_t i = 0; i < matching.size() && SUCCEEDED(hr); ++i) {
    hr = matching[i]->GetID(&idArray[i]);
    if (SUCCEEDED(hr)) hr = matching[i]->GetDescription(&descriptionArray[i]);
  }
  if (FAILED(hr)) return hr;
  *count = static_cast<DWORD>(matching.size());
  *ids = idArray.Detach();
  *descriptions = descriptionArray.Detach();
  return S_OK;
}

// An unknown ID is E_INVALIDARG, whereas GetCondition answers E_FAIL for an unknown name.
STDMETHODIMP COPCAEComponentBase::GetCategory(DWORD id, IKeldaEventCategory** category) {
  if (category == nullptr) return E_POINTER;
  *category = nullptr;
  CReadLock lock(&m_registryLock);
  const auto found = m_categories.find(id);
  if (found == m_categories.end()) return E_INVALIDARG;
  return found->second.CopyTo(category);
}

STDMETHODIMP COPCAEComponentBase::GetCondition(LPCWSTR name, IKeldaEventCondition** condition) {
  if (condition == nullptr) return E_POINTER;
  *condition = nullptr;
  // A null name must be turned away before the lookup, which would read through it.
  if (name == nullptr) return E_FAIL;
  CReadLock lock(&m_registryLock);
  const auto found = m_conditions.find(name);
  if (found == m_conditions.end()) return E_FAIL;
  return found->second.CopyTo(condition);
}

// Copies references under the lock so that callers can call into the states without holding it.
// The order is that of insertion. The copy may throw bad_alloc, which callers have to catch.
std::vector<CComPtr<IKeldaEventConditionState>> COPCAEComponentBase::StatesOf(LPCWSTR source) {
  std::vector<CComPtr<IKeldaEventConditionState>> states;
  CReadLock lock(&m_registryLock);
  const auto [first, last] = m_states.equal_range(source != nullptr ? source : L"");
  for (auto it = first; it != last; ++it) states.push_back(it->second);
  return states;
}

// With several states of the same condition on one source, the one added first is answered. A
// state whose name cannot be read is passed over. A null condition matches nothing and ends in
// E_INVALIDARG, as an unknown source does.
STDMETHODIMP COPCAEComponentBase::GetConditionState(LPCWSTR source, LPCWSTR condition,
                                                    IKeldaEventConditionState** state) {
  if (state == nullptr) return E_POINTER;
  *state = nullptr;
  try {
    for (const auto& candidate : StatesOf(source)) {
      CTaskMemText name;
      if (SUCCEEDED(candidate->GetConditionName(&name.p)) && condition != nullptr &&
          std::wcscmp(name.Text(), condition) == 0)
        return candidate.CopyTo(state);
    }
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return E_INVALIDARG;
}

// Lists one name per state without removing duplicates: two states of the same condition on a
// source give a count of 2 and the name twice. A source without states is E_INVALIDARG, not an
// empty list.
STDMETHODIMP COPCAEComponentBase::QuerySourceConditions(LPCWSTR source, DWORD* count, LPWSTR** names) {
  if (count == nullptr || names == nullptr) return E_POINTER;
  *count = 0;
  *names = nullptr;
  std::vector<CComPtr<IKeldaEventConditionState>> states;
  try {
    states = StatesOf(source);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  if (states.empty()) return E_INVALIDARG;
  CTaskMemArray<LPWSTR> nameArray;
  HRESULT hr = nameArray.Allocate(states.size());
  for (size_t i = 0; i < states.size() && SUCCEEDED(hr); ++i) hr = states[i]->GetConditionName(&nameArray[i]);
  if (FAILED(hr)) return hr;
  *count = static_cast<DWORD>(states.size());
  *names = nameArray.Detach();
  return S_OK;
}

// The iterator is a snapshot: states added or dropped later do not change it, and it keeps its
// states alive until DeleteIterator. The caller owns it.
STDMETHODIMP COPCAEComponentBase::BeginStates(SConditionStateIterator** iterator) {
  if (iterator == nullptr) return E_POINTER;
  *iterator = nullptr;
  auto* created = new (std::nothrow) SConditionStateIterator;
  if (created == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
  try {
    CReadLock lock(&m_registryLock);
    // With the room reserved first, the loop only adds references and does not reallocate.
    created->states.reserve(m_states.size());
    for (const auto& [source, state] : m_states) created->states.push_back(state);
  } catch (const std::bad_alloc&) {
    delete created;
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  *iterator = created;
  return S_OK;
}

// Releases the states held by the snapshot. A null iterator is accepted, since deleting null does
// nothing.
STDMETHODIMP COPCAEComponentBase::DeleteIterator(SConditionStateIterator* iterator) {
  delete iterator;
  return S_OK;
}

// Does not move the iterator. At or past the end there is no state to give, and the answer is
// E_INVALIDARG.
STDMETHODIMP COPCAEComponentBase::Deref(SConditionStateIterator* iterator, IKeldaEventConditionState** state) {
  if (state == nullptr) return E_POINTER;
  *state = nullptr;
  if (iterator == nullptr || iterator->position >= iterator->states.size()) return E_INVALIDARG;
  return iterator->states[iterator->position].CopyTo(state);
}

// Stops at the end instead of running past it: with three states the position goes no further than
// 3, and further calls still answer S_OK.
STDMETHODIMP COPCAEComponentBase::Next(SConditionStateIterator* iterator) {
  if (iterator == nullptr) return E_INVALIDARG;
  if (iterator->position < iterator->states.size()) ++iterator->position;
  return S_OK;
}

// Both answers are success codes, so callers must compare with S_OK and not use SUCCEEDED. A null
// iterator counts as ended, which lets a loop finish at once.
STDMETHODIMP COPCAEComponentBase::IsEnd(SConditionStateIterator* iterator) {
  return iterator == nullptr || iterator->position >= iterator->states.size() ? S_OK : S_FALSE;
}

// The result of the insertion is not looked at, so adding a subscription that is already present
// also answers S_OK.
STDMETHODIMP COPCAEComponentBase::AddSubscription(IKeldaEventSubscription* subscription) {
  if (subscription == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_clientLock);
  try {
    m_subscriptions.insert(subscription);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

// The pointer is used only after it was found in the set, so an unknown one is refused without
// being touched. Deactivation and removal happen under one hold of the client lock, which keeps an
// event on another thread from being delivered in between.
STDMETHODIMP COPCAEComponentBase::RemoveSubscription(IKeldaEventSubscription* subscription) {
  CWriteLock lock(&m_clientLock);
  const auto found = m_subscriptions.find(subscription);
  if (found == m_subscriptions.end()) return E_INVALIDARG;
  subscription->SetActive(FALSE);
  m_subscriptions.erase(found);
  return S_OK;
}

STDMETHODIMP COPCAEComponentBase::RemoveSubscriptionsOfServer(IKeldaEventServer* server) {
  CWriteLock lock(&m_clientLock);
  for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
    // S_FALSE is a success code as well, so only an exact S_OK marks a subscription of this
    // server.
    if ((*it)->IsOfServer(server) != S_OK) {
      ++it;
      continue;
    }
    (*it)->SetActive(FALSE);
    // erase answers the next element, so the loop moves on by hand only when nothing was erased.
    it = m_subscriptions.erase(it);
  }
  return S_OK;
}

// The lock is held during delivery so that no other thread can remove a subscription while it is
// being called. A slow ProcessEvent therefore delays adding and removing.
STDMETHODIMP COPCAEComponentBase::FireEvent(IKeldaEvent* event) {
  if (event == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_clientLock);
  bool failed = false;
  // The |= does not short-circuit, so one failure does not stop delivery: if the second of three
  // subscriptions fails, the third still gets the event and the result is S_FALSE.
  for (IKeldaEventSubscription* subscription : m_subscriptions) failed |= FAILED(subscription->ProcessEvent(event));
  return failed ? S_FALSE : S_OK;
}

STDMETHODIMP COPCAEComponentBase::CreateSubscriptionObject(IKeldaEventSubscription** subscription) {
  return TrackOutOfMemory(COPCEventSubscription::CreateDelayed(subscription));
}

STDMETHODIMP COPCAEComponentBase::AcknowledgeCondition(IKeldaEventConditionState* state, LPCWSTR acknowledgerID,
                                                       LPCWSTR comment) {
  if (state == nullptr) return E_INVALIDARG;
  return state->ApplyAcknowledge(acknowledgerID, comment);
}

// Passed on to the owning component; E_FAIL while there is none.
STDMETHODIMP COPCAEComponentBase::GetServerState(DWORD* state) {
  if (state == nullptr) return E_POINTER;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetServerState(state) : E_FAIL;
}

STDMETHODIMP COPCAEComponentBase::GetDefaultAlarmMessageFormat(LPWSTR* format) {
  if (format == nullptr) return E_POINTER;
  *format = nullptr;
  IKeldaComponent* component = GetComponent();
  return component != nullptr ? component->GetDefaultAlarmMessageFormat(format) : E_FAIL;
}

// The registry of server objects is the kind's set of its subcomponent base, which every server
// object of this runtime enters when it attaches.
STDMETHODIMP COPCAEComponentBase::AddServer(IKeldaEventServer* server) {
  // The cast goes from the interface to the implementation class, so only servers built on that
  // base can be registered. A null server casts to null and is refused by the same check.
  auto* object = dynamic_cast<COPCServerObjectBase*>(server);
  if (object == nullptr) return E_INVALIDARG;
  AddServerObject(object);
  return S_OK;
}

STDMETHODIMP COPCAEComponentBase::RemoveServer(IKeldaEventServer* server) {
  auto* object = dynamic_cast<COPCServerObjectBase*>(server);
  return object != nullptr ? RemoveServerObject(object) : E_INVALIDARG;
}

HRESULT COPCAEComponentBase::RequestShutdown(LPCWSTR reason) {
  return ForEachServer([reason](COPCServerObjectBase* server) { return server->SendShutdownRequest(reason); });
}

// Servers are disconnected first, before the client lock is taken, then the subscriptions. A
// subscription that fails to disconnect turns the result into S_FALSE but does not stop the
// others.
HRESULT COPCAEComponentBase::DisconnectClients() {
  HRESULT result =
      ForEachServer([](COPCServerObjectBase* server) { return CoDisconnectObject(server->GetIdentity(), 0); });
  // Under the client lock no subscription can be deleted (it unregisters first). The walk goes over
  // a copy: a disconnection may release a server, which drops its subscriptions from the set.
  CWriteLock lock(&m_clientLock);
  const std::vector<IKeldaEventSubscription*> subscriptions(m_subscriptions.begin(), m_subscriptions.end());
  for (IKeldaEventSubscription* subscription : subscriptions)
    if (FAILED(CoDisconnectObject(subscription, 0))) result = S_FALSE;
  return result;
}

// Categories and conditions are kept, so the component can be started again without registering
// them anew.
HRESULT COPCAEComponentBase::OnStop() {
  std::multimap<std::wstring, CComPtr<IKeldaEventConditionState>> states;
  {
    CWriteLock lock(&m_clientLock);
    m_subscriptions.clear();
  }
  {
    CWriteLock lock(&m_registryLock);
    // The states are only moved out here. They are released when the local map is destroyed at
    // return, after the lock is free, so their cleanup does not run under the registry lock.
    states.swap(m_states);
  }
  return S_OK;
}

size_t COPCAEComponentBase::GetSubscriptionCount() {
  CReadLock lock(&m_clientLock);
  return m_subscriptions.size();
}

size_t COPCAEComponentBase::GetConditionStateCount() {
  CReadLock lock(&m_registryLock);
  return m_states.size();
}

// Takes exactly one event type, unlike the mask in QueryEventCategories: simple and tracking
// combined match no case and give E_INVALIDARG. The record is returned to the caller and not kept
// here.
STDMETHODIMP COPCAEComponentBase::CreateEventRecord(DWORD eventType, IKeldaEvent** event) {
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
