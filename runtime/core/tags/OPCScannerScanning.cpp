// COPCScanner: scan clients and the device side, channels, periodic work, the pause gate and the
// Alarms and Events records.

#include "runtime/core/tags/OPCScanner.h"

#include <atomic>
#include <new>

#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/interfaces/IKeldaEvent.h"
#include "runtime/core/process/IKeldaSubcomponent.h"
#include "runtime/core/tags/OPCChannel.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

// The context and keep-alive of one delayed stop: it holds the scanner, and its own handle tells
// the task whether it is still the pending stop or one that AddScanClient cancelled while it ran.
class COPCScanner::CDelayedStop : public IUnknown {
 public:
  // The scanner is kept twice: owner gives access to its private members, while held counts a
  // reference, so the scanner stays alive until the task lets go of this object, even if its other
  // holders have released it.
  explicit CDelayedStop(COPCScanner* scanner) : owner(scanner), held(scanner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because m_refs must not be read again after the decrement:
    // another thread's Release, or the delete below, may already have ended the object.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  static DWORD Callback(void* context) {
    // The context is the pointer that RemoveScanClient gave to AddTimedCallback. It is passed on
    // whole, not just its scanner, so that OnDelayedStop can compare its handle.
    const auto* stop = static_cast<const CDelayedStop*>(context);
    stop->owner->OnDelayedStop(stop);
    return 0;
  }

  COPCScanner* const owner;
  const CComPtr<IKeldaScanner> held;
  // Zero until RemoveScanClient has scheduled the task, then equal to m_stopTask for as long as
  // this stop is the pending one.
  DWORD handle = 0;  // under the owner's scanLock

 private:
  virtual ~CDelayedStop() = default;
  // Starts at one for the creator, which gives that reference back in RemoveScanClient. If
  // scheduling failed, that Release is what deletes the object.
  std::atomic<ULONG> m_refs{1};
};

// Must run before the other scanning methods, which enter these critical sections without checking
// that they were initialized.
void COPCScanner::InitScanning() {
  InitializeCriticalSection(&m_scanLock);
  InitializeCriticalSection(&m_periodicTaskLock);
  InitializeCriticalSection(&m_periodicClientsLock);
  m_pauseGate.Create(TRUE);
  // The gate starts open, so WaitWhilePaused returns at once until the first Pause resets it.
  m_pauseGate.Set();
}

void COPCScanner::TermScanning() {
  m_pauseGate.Close();
  // The maps are emptied while the critical sections still exist, because letting go of a client
  // or channel runs foreign code that could call back. No lock is taken here, so no other thread
  // may still be using the scanner.
  m_periodicClients.clear();
  m_channels.clear();
  DeleteCriticalSection(&m_periodicClientsLock);
  DeleteCriticalSection(&m_periodicTaskLock);
  DeleteCriticalSection(&m_scanLock);
}

void COPCScanner::ReadScanSettings(IKeldaComponent* component) {
  DWORD value = 0;
  // Each setting is replaced only when its getter succeeds; otherwise the scanner keeps the value
  // it already had.
  if (SUCCEEDED(component->GetScannerStopDelay(&value))) m_scannerStopDelay = value;
  if (SUCCEEDED(component->GetChannelMaxTags(&value))) m_channelMaxTags = value;
}

// --- channels ---

HRESULT COPCScanner::CreateChannel(IKeldaChannel** channel) { return CreateComObject<COPCChannel>(channel); }

// Hands out a channel from the set under this name that still has room for tags, or makes a new
// one. The caller gets its own reference while the map keeps another. The rate is used only to set
// up a new channel, not to choose among existing ones.
STDMETHODIMP COPCScanner::GetChannel(LPCWSTR name, DWORD rate, IKeldaChannel** channel) {
  if (channel == nullptr) return E_POINTER;
  *channel = nullptr;
  if (name == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  const auto found = m_channels.find(std::wstring_view(name));
  if (found != m_channels.end()) {
    SChannelSet& set = found->second;
    const auto hasRoom = [&](IKeldaChannel* held, HRESULT* hr) {
      DWORD count = 0;
      *hr = held->GetItemCount(&count);
      // A channel counts as having room only on exactly S_OK. Another success code means no room
      // and lets the search go on, while a failure is passed out through hr and ends GetChannel.
      // With a limit of 100, a channel holding 99 tags is taken and one holding 100 is not.
      return *hr == S_OK && count < m_channelMaxTags;
    };
    HRESULT hr = S_OK;
    // The channel given out last is tried first, so repeated calls fill one channel without
    // walking the set. lastGiven holds no reference of its own, hence the explicit AddRef for the
    // caller.
    if (set.lastGiven != nullptr && hasRoom(set.lastGiven, &hr)) {
      *channel = set.lastGiven;
      set.lastGiven->AddRef();
      return S_OK;
    }
    if (FAILED(hr)) return hr;
    for (const auto& [pointer, held] : set.channels) {
      // Already found full above, or it would have been returned.
      if (pointer == set.lastGiven) continue;
      if (hasRoom(held, &hr)) {
        set.lastGiven = pointer;
        return held.CopyTo(channel);
      }
      if (FAILED(hr)) return hr;
    }
  }
  CComPtr<IKeldaChannel> created;
  HRESULT hr = CreateChannel(&created);
  if (FAILED(hr)) return hr;
  if (!created) return E_FAIL;
  // Adds the name if it is new. The set gets its own reference before the channel is started, and
  // lastGiven points to it, so the next call for this name tries this channel first.
  SChannelSet& set = m_channels[name];
  set.channels.emplace(created.p, created);
  set.lastGiven = created.p;
  // An unstarted channel stays in the map and is passed over; scanning has not begun.
  if (m_scanning) {
    // The scanner, rate and name are set before Start, and the first failure skips the remaining
    // steps.
    hr = created->SetScanner(this);
    if (SUCCEEDED(hr)) hr = created->SetUpdateRate(rate);
    if (SUCCEEDED(hr)) hr = created->SetName(name);
    if (SUCCEEDED(hr)) hr = created->Start();
  }
  *channel = created.Detach();
  return hr;
}

STDMETHODIMP COPCScanner::ReleaseChannel(LPCWSTR name, IKeldaChannel* channel) {
  if (name == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaChannel> released;  // let go after the lock is left
  CWriteLock lock(&m_lock);
  const auto found = m_channels.find(std::wstring_view(name));
  if (found == m_channels.end()) return E_INVALIDARG;
  SChannelSet& set = found->second;
  const auto entry = set.channels.find(channel);
  if (entry == set.channels.end()) return E_INVALIDARG;
  released = std::move(entry->second);
  set.channels.erase(entry);
  // lastGiven is a plain pointer, so it must be cleared with the entry; otherwise the next
  // GetChannel would call into a channel that may be gone. A null value simply sends GetChannel to
  // search the set.
  if (set.lastGiven == channel) set.lastGiven = nullptr;
  // A name stays in the map only while it has channels.
  if (set.channels.empty()) m_channels.erase(found);
  return S_OK;
}

COPCScanner::ChannelMap COPCScanner::DetachChannels() {
  CWriteLock lock(&m_lock);
  // Moves the whole map out in one step, so the caller releases the channels without holding the
  // scanner lock, and later calls find an empty map.
  return std::exchange(m_channels, {});
}

// --- subscriptions ---

namespace {
std::atomic<SubscriptionCreator> g_createSubscription{nullptr};
}  // namespace

void SetSubscriptionCreator(SubscriptionCreator creator) { g_createSubscription.store(creator); }

STDMETHODIMP COPCScanner::CreateSubscription(IUnknown* owner, IUnknown** subscription) {
  if (subscription == nullptr) return E_POINTER;
  *subscription = nullptr;
  // The creator is read once into a local, so the null test and the call below see the same
  // pointer even if SetSubscriptionCreator runs in between.
  const SubscriptionCreator create = g_createSubscription.load();
  if (create == nullptr) return E_NOTIMPL;
  CComPtr<IKeldaComponent> component;
  {
    // The lock covers only the copy. The counted pointer then keeps the component alive during the
    // call to the creator.
    CReadLock lock(&m_lock);
    component = m_component;
  }
  // Made and bound before the scanner lock is taken: the subscription's locks come after the
  // group's batch, which asks the scanner for tags. No other thread knows the new one yet.
  CComPtr<IUnknown> created;
  HRESULT hr = create(component, this, owner, &created);
  if (SUCCEEDED(hr) && !created) hr = E_FAIL;
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  // The subscription counts as a scan client, so the first one starts the device side. It enters
  // the map only once this has succeeded; on failure the created object is released after the lock
  // is left. Here m_lock is taken before m_scanLock, an order other code must keep.
  hr = AddScanClient();
  if (FAILED(hr)) return hr;
  m_subscriptions.emplace(created.p, created);
  *subscription = created.Detach();
  return S_OK;
}

STDMETHODIMP COPCScanner::RemoveSubscription(IUnknown* subscription) {
  if (subscription == nullptr) return E_INVALIDARG;
  CComPtr<IUnknown> identity;
  // COM promises one fixed pointer per object only for IUnknown, so the caller's interface is
  // turned into that identity before the lookup. The map's key must therefore be the object's
  // identity pointer too.
  if (FAILED(subscription->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return E_INVALIDARG;
  CComPtr<IUnknown> released;  // let go after the lock is left
  CWriteLock lock(&m_lock);
  const auto found = m_subscriptions.find(identity.p);
  if (found == m_subscriptions.end()) return E_INVALIDARG;
  released = std::move(found->second);
  m_subscriptions.erase(found);
  // Balances the AddScanClient made in CreateSubscription; the last client to go leads to the
  // device stop, at once or delayed.
  return RemoveScanClient();
}

// --- scan clients and the device side ---

HRESULT COPCScanner::StopDeviceNow() {
  const HRESULT hr = StopDevice();
  // m_scanning stays set when StopDevice fails, since the device side is then not known to have
  // stopped. Callers hold m_scanLock.
  if (SUCCEEDED(hr)) m_scanning = false;
  return hr;
}

STDMETHODIMP COPCScanner::AddScanClient() {
  CWriteLock lock(&m_scanLock);
  if (m_scanClientCount == 0) {
    CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
    // A stop cancelled in time means the device side is still running, so StartDevice is skipped
    // and the client is only counted. Clearing m_stopTask also disarms a stop that has already
    // begun and is waiting for the lock: OnDelayedStop sees zero and returns.
    const bool cancelled = m_stopTask != 0 && scheduler != nullptr && scheduler->RemoveTask(m_stopTask);
    m_stopTask = 0;
    if (!cancelled) {
      const HRESULT hr = StartDevice();
      // The count is not raised on failure, so the next call finds zero clients and tries to start
      // again.
      if (FAILED(hr)) return hr;
      m_scanning = true;
    }
  }
  ++m_scanClientCount;
  return S_OK;
}

STDMETHODIMP COPCScanner::RemoveScanClient() {
  CWriteLock lock(&m_scanLock);
  if (m_scanClientCount == 0) return E_UNEXPECTED;
  if (m_scanClientCount == 1) {
    bool scheduled = false;
    if (const DWORD delay = m_scannerStopDelay; delay != 0) {
      CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
      // File times count units of 100 nanoseconds, so the delay in milliseconds is scaled up
      // before it is added; 5000 ms is 50,000,000 units.
      const FILETIME due = FileTimeFromValue(GetCurrentFileTimeValue() + delay * kFileTimeUnitsPerMs);
      CDelayedStop* stop = new (std::nothrow) CDelayedStop(this);
      if (stop != nullptr) {
        DWORD handle = 0;
        scheduled = scheduler != nullptr &&
                    scheduler->AddTimedCallback(&CDelayedStop::Callback, stop, &due, 0, &handle, stop) != FALSE;
        // The task may already be running, but it waits in OnDelayedStop for the lock held here,
        // so it cannot compare the handles before both are written.
        stop->handle = handle;
        m_stopTask = handle;
        stop->Release();  // the task holds it from here on
      }
    }
    // Without a delay the device side stops now; also when the delayed stop cannot be scheduled,
    // since nothing would ever stop it then and its ports would stay open.
    if (!scheduled) {
      const HRESULT hr = StopDeviceNow();
      // Leaves the count at one when the device could not be stopped, so the client is still
      // registered and can be removed again.
      if (FAILED(hr)) return hr;
    }
  }
  --m_scanClientCount;
  return S_OK;
}

void COPCScanner::OnDelayedStop(const CDelayedStop* stop) {
  CWriteLock lock(&m_scanLock);
  // Only the stop whose handle is still recorded may act. If stop 7 was cancelled and stop 9
  // scheduled since, the late callback of 7 finds 9 here and leaves the device running.
  if (m_stopTask == 0 || m_stopTask != stop->handle) return;
  StopDeviceNow();
  m_stopTask = 0;
}

void COPCScanner::StopPendingDelayedStop() {
  CWriteLock lock(&m_scanLock);
  if (m_stopTask == 0) return;
  CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  if (scheduler != nullptr && scheduler->RemoveTask(m_stopTask)) StopDeviceNow();
  m_stopTask = 0;
}

// --- the pause gate ---

STDMETHODIMP COPCScanner::Pause() {
  m_pauseGate.Reset();
  return S_OK;
}

STDMETHODIMP COPCScanner::Resume() {
  m_pauseGate.Set();
  return S_OK;
}

STDMETHODIMP COPCScanner::WaitWhilePaused() {
  // Blocks without a time limit until Resume opens the gate; a wait that ends in another way is
  // reported as E_FAIL.
  return m_pauseGate.Wait(INFINITE) == WAIT_OBJECT_0 ? S_OK : E_FAIL;
}

// --- periodic clients ---

STDMETHODIMP COPCScanner::AddPeriodicClient(IUnknown* client, DWORD period) {
  if (client == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_periodicClientsLock);
  // An object already present keeps its period, so a duplicate never lowers the shared one.
  const auto [entry, added] = m_periodicClients.try_emplace(client, CComPtr<IUnknown>(client), period);
  const DWORD stored = entry->second.second;
  bool noTask = false;
  {
    // Takes the task lock inside the clients lock. CancelPeriodicWork uses the same order, and
    // reversing it anywhere could deadlock.
    CReadLock task(&m_periodicTaskLock);
    noTask = m_periodicTask == 0;
  }
  // One task serves the clients at a shared period. With 1000 running, a client asking for 250
  // brings it down to 250, while one asking for 2000 changes nothing. Without a task the period is
  // set and the task is created.
  if (stored < m_periodicPeriod || noTask) {
    m_periodicPeriod = stored;
    return SchedulePeriodicWork();
  }
  return S_OK;
}

STDMETHODIMP COPCScanner::RemovePeriodicClient(IUnknown* client) {
  CComPtr<IUnknown> released;  // let go after the lock is left
  CWriteLock lock(&m_periodicClientsLock);
  const auto found = m_periodicClients.find(client);
  if (found == m_periodicClients.end()) return E_INVALIDARG;
  const DWORD removed = found->second.second;
  released = std::move(found->second.first);
  m_periodicClients.erase(found);
  if (m_periodicClients.empty()) return CancelPeriodicWork();
  // Only a client that had the shared period can have determined it. Removing 250 from 250 and
  // 1000 raises the period to 1000; if a second client also has 250, the shortest is unchanged and
  // the task is left alone.
  if (removed == m_periodicPeriod) ReschedulePeriodicWork(ShortestPeriod());
  return S_OK;
}

STDMETHODIMP COPCScanner::ChangePeriodicClientRate(IUnknown* client, DWORD period) {
  CWriteLock lock(&m_periodicClientsLock);
  const auto found = m_periodicClients.find(client);
  if (found == m_periodicClients.end()) return E_INVALIDARG;
  const DWORD previous = std::exchange(found->second.second, period);
  if (period < m_periodicPeriod) {
    m_periodicPeriod = period;
    SchedulePeriodicWork();
  } else if (previous == m_periodicPeriod) {
    // The client that may have set the pace has become slower, so the minimum is sought again.
    // With 500 and 1000, changing 500 to 2000 gives 1000.
    ReschedulePeriodicWork(ShortestPeriod());
  }
  return S_OK;
}

DWORD COPCScanner::ShortestPeriod() const {
  // An empty map yields kNoPeriodicWork, the same value CancelPeriodicWork stores when the task is
  // removed.
  DWORD shortest = kNoPeriodicWork;
  for (const auto& [pointer, entry] : m_periodicClients) shortest = std::min(shortest, entry.second);
  return shortest;
}

void COPCScanner::ReschedulePeriodicWork(DWORD shortest) {
  if (shortest == m_periodicPeriod) return;
  m_periodicPeriod = shortest;
  SchedulePeriodicWork();
}

DWORD COPCScanner::PeriodicCallback(void* context) {
  static_cast<COPCScanner*>(context)->PeriodicWork();
  return 0;
}

HRESULT COPCScanner::SchedulePeriodicWork() {
  CWriteLock lock(&m_periodicTaskLock);
  CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  if (scheduler == nullptr) return E_FAIL;
  // A running task only takes the new period; a queued one also runs again at once.
  if (m_periodicTask != 0) {
    scheduler->ChangeTask(m_periodicTask, nullptr, m_periodicPeriod);
    return S_OK;
  }
  // GetUnknown is passed as the task's keep-alive, because the callback context is a bare scanner
  // pointer.
  return scheduler->AddTimedCallback(&COPCScanner::PeriodicCallback, this, nullptr, m_periodicPeriod,
                                     &m_periodicTask, GetUnknown())
             ? S_OK
             : E_FAIL;
}

HRESULT COPCScanner::CancelPeriodicWork() {
  // RemovePeriodicClient already holds this lock; a critical section may be entered again by the
  // same thread.
  CWriteLock clients(&m_periodicClientsLock);
  CWriteLock lock(&m_periodicTaskLock);
  if (m_periodicTask == 0) return S_OK;
  if (CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler)) scheduler->RemoveTask(m_periodicTask);
  m_periodicTask = 0;
  m_periodicPeriod = kNoPeriodicWork;
  return S_OK;
}

// Does nothing but wait at the gate, so a callback that arrives during a pause blocks until
// Resume.
HRESULT COPCScanner::PeriodicWork() { return WaitWhilePaused(); }

// --- Alarms and Events ---

HRESULT COPCScanner::GetEventComponent(IKeldaAEComponent** events) {
  *events = nullptr;
  CComPtr<IKeldaComponent> component;
  GetComponent(&component);
  if (!component) return E_FAIL;
  CComPtr<IKeldaSubcomponent> subcomponent;
  const HRESULT hr = component->GetSubcomponent(kClientKindAE, &subcomponent);
  if (FAILED(hr)) return hr;
  if (!subcomponent) return E_FAIL;
  return subcomponent->QueryInterface(events);
}

// The shared path of the three kinds: fetch the category, create a record, set the common fields,
// let fill add those of its kind, then the attributes. The first failure ends the chain, and the
// event is fired only if every step succeeded.
template <class Fill>
HRESULT COPCScanner::FireEventOfKind(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message,
                                     DWORD categoryID, DWORD severity, DWORD attributeCount,
                                     const DWORD* attributeIDs, const VARIANT* attributeValues, Fill fill) {
  // Null arrays are accepted only with a count of zero, since the loop below then never reads
  // them.
  if (attributeCount > 0 && (attributeIDs == nullptr || attributeValues == nullptr)) return E_INVALIDARG;
  CComPtr<IKeldaAEComponent> events;
  HRESULT hr = GetEventComponent(&events);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaEventCategory> category;
  hr = events->GetCategory(categoryID, &category);
  if (FAILED(hr)) return hr;
  // The record's class follows the category, whichever kind was asked for.
  DWORD eventType = 0;
  hr = category->GetEventType(&eventType);
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaEvent> event;
  hr = events->CreateEventRecord(eventType, &event);
  if (SUCCEEDED(hr)) hr = event->SetSource(source);
  if (SUCCEEDED(hr)) hr = event->SetAreas(area);
  if (SUCCEEDED(hr)) hr = event->SetTime(&time);
  if (SUCCEEDED(hr)) hr = event->SetMessage(message);
  if (SUCCEEDED(hr)) hr = event->SetCategory(category);
  if (SUCCEEDED(hr)) hr = event->SetSeverity(severity);
  if (SUCCEEDED(hr)) hr = fill(event.p);
  for (DWORD i = 0; i < attributeCount && SUCCEEDED(hr); ++i)
    hr = event->SetAttribute(attributeIDs[i], &attributeValues[i]);
  if (FAILED(hr)) return hr;
  return events->FireEvent(event);
}

STDMETHODIMP COPCScanner::FireEvent(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message, DWORD eventType,
                                    DWORD categoryID, DWORD severity, LPCWSTR actorID, LPCWSTR conditionName,
                                    LPCWSTR subconditionName, WORD changeMask, WORD newState, WORD quality,
                                    BOOL ackRequired, FILETIME activeTime, DWORD cookie, DWORD attributeCount,
                                    const DWORD* attributeIDs, const VARIANT* attributeValues) {
  // The type only selects the method. Arguments that the chosen kind does not take are dropped,
  // such as actorID for a simple event.
  switch (eventType) {
    case kEventTypeSimple:
      return FireSimpleEvent(source, area, time, message, categoryID, severity, attributeCount, attributeIDs,
                             attributeValues);
    case kEventTypeTracking:
      return FireTrackingEvent(source, area, time, message, categoryID, severity, actorID, attributeCount,
                               attributeIDs, attributeValues);
    case kEventTypeCondition:
      return FireConditionEvent(source, area, time, message, categoryID, severity, actorID, conditionName,
                                subconditionName, changeMask, newState, quality, ackRequired, activeTime, cookie,
                                attributeCount, attributeIDs, attributeValues);
    default:
      return E_INVALIDARG;
  }
}

STDMETHODIMP COPCScanner::FireSimpleEvent(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message,
                                          DWORD categoryID, DWORD severity, DWORD attributeCount,
                                          const DWORD* attributeIDs, const VARIANT* attributeValues) {
  // A simple event has no fields beyond the common ones, so its fill step just reports success.
  return FireEventOfKind(source, area, time, message, categoryID, severity, attributeCount, attributeIDs,
                         attributeValues, [](IKeldaEvent*) { return S_OK; });
}

STDMETHODIMP COPCScanner::FireTrackingEvent(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message,
                                            DWORD categoryID, DWORD severity, LPCWSTR actorID,
                                            DWORD attributeCount, const DWORD* attributeIDs,
                                            const VARIANT* attributeValues) {
  return FireEventOfKind(source, area, time, message, categoryID, severity, attributeCount, attributeIDs,
                         attributeValues, [&](IKeldaEvent* event) {
                           CComQIPtr<IKeldaTrackingEvent> tracking(event);
                           // The record was made for the category's own type. If that type does
                           // not offer the tracking interface, the call ends here with
                           // E_NOINTERFACE and nothing is fired.
                           return tracking ? tracking->SetActorID(actorID) : E_NOINTERFACE;
                         });
}

STDMETHODIMP COPCScanner::FireConditionEvent(LPCWSTR source, LPCWSTR area, FILETIME time, LPCWSTR message,
                                             DWORD categoryID, DWORD severity, LPCWSTR actorID,
                                             LPCWSTR conditionName, LPCWSTR subconditionName, WORD changeMask,
                                             WORD newState, WORD quality, BOOL ackRequired, FILETIME activeTime,
                                             DWORD cookie, DWORD attributeCount, const DWORD* attributeIDs,
                                             const VARIANT* attributeValues) {
  return FireEventOfKind(source, area, time, message, categoryID, severity, attributeCount, attributeIDs,
                         attributeValues, [&](IKeldaEvent* event) {
                           // The category must likewise yield a record with the condition
                           // interface. The lambda captures by reference, which is sound because
                           // FireEventOfKind runs it before returning.
                           CComQIPtr<IKeldaConditionEvent> condition(event);
                           if (!condition) return E_NOINTERFACE;
                           HRESULT hr = condition->SetActorID(actorID);
                           if (SUCCEEDED(hr)) hr = condition->SetCookie(cookie);
                           if (SUCCEEDED(hr)) hr = condition->SetActiveTime(&activeTime);
                           if (SUCCEEDED(hr)) hr = condition->SetAckRequired(ackRequired);
                           if (SUCCEEDED(hr)) hr = condition->SetQuality(quality);
                           if (SUCCEEDED(hr)) hr = condition->SetNewState(newState);
                           if (SUCCEEDED(hr)) hr = condition->SetChangeMask(changeMask);
                           if (SUCCEEDED(hr)) hr = condition->SetSubConditionName(subconditionName);
                           if (SUCCEEDED(hr)) hr = condition->SetConditionName(conditionName);
                           return hr;
                         });
}
