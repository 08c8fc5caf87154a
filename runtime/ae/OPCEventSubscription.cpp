/*
 * Turns the A&E component's events into OnEvent calls to the sinks of one subscription.
 * ProcessEvent filters an event and queues it; a full queue or the delivery task moves the queue
 * to a list of outgoing batches, which a single sender task broadcasts with no subscription lock
 * held. A refresh walks the condition states in a task of its own and sends to one connection
 * only. Tasks reach the object through m_gate, which BeforeDelete closes. Where locks nest, the
 * order is state, activity, filter, buffer, and a thread may re-enter a lock it already holds.
 */
#include "runtime/ae/OPCEventSubscription.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <new>
#include <utility>

#include "runtime/ae/IKeldaEventAreaBrowser.h"
#include "runtime/ae/IKeldaEventConditionState.h"
#include "runtime/ae/OPCEventCategory.h"
#include "runtime/ae/TaskMemArray.h"
#include "runtime/addressspace/TaskMemText.h"
#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/MatchPattern.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

enum ESubscriptionCounter : DWORD {
  kCountSetFilter = 29,
  kCountGetFilter = 30,
  kCountSelectReturnedAttributes = 31,
  kCountGetReturnedAttributes = 32,
  kCountRefresh = 33,
  kCountCancelRefresh = 34,
  kCountGetState = 35,
  kCountSetState = 36,
  // Counts calls out to the client's sink, while the ids above count calls that come in from the
  // client.
  kCountOnEvent = 39,
};

constexpr DWORD kAllEventTypes = OPC_ALL_EVENTS;
// Severities run from 1 to 1000: _SetFilter refuses a low bound of 0 and a high bound above this.
constexpr DWORD kMaxSeverity = 1000;
constexpr DWORD kTraceLevelDropped = 800;

// The upper limit, in milliseconds, of the wait in BeforeDelete for all subscriptions of the
// process. It is atomic because an override can change it while another thread is destroying a
// subscription.
std::atomic<DWORD> g_maxDestructionWait{COPCEventSubscription::kMaxDestructionWait};

// An entry "parent.leaf" split at its last dot; no dot: an empty parent.
void SplitEntry(const std::wstring& entry, std::wstring* parent, std::wstring* leaf) {
  // For example, "Plant.Line1.Pump*" gives the parent "Plant.Line1" and the leaf "Pump*". An entry
  // that ends in a dot gets an empty leaf.
  const size_t dot = entry.rfind(L'.');
  *parent = dot == std::wstring::npos ? std::wstring() : entry.substr(0, dot);
  *leaf = dot == std::wstring::npos ? entry : entry.substr(dot + 1);
}

}  // namespace

// The exchange stores the new limit and fetches the old one in a single step. Overrides may nest,
// but must end in reverse order, because each one restores the value it found.
CMaxDestructionWaitOverride::CMaxDestructionWaitOverride(DWORD milliseconds)
    : m_previous(g_maxDestructionWait.exchange(milliseconds, std::memory_order_acq_rel)) {}

CMaxDestructionWaitOverride::~CMaxDestructionWaitOverride() {
  g_maxDestructionWait.store(m_previous, std::memory_order_release);
}

// The caller gets one reference, added here, and has to release it. The object is the
// delayed-release variant, whose destruction goes with the wait in BeforeDelete.
HRESULT COPCEventSubscription::CreateDelayed(IKeldaEventSubscription** subscription) {
  if (subscription == nullptr) return E_POINTER;
  *subscription = nullptr;
  CComDelayedRelease<COPCEventSubscription>* created = nullptr;
  const HRESULT hr = CComDelayedRelease<COPCEventSubscription>::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  created->AddRef();
  *subscription = created;
  return S_OK;
}

COPCEventSubscription::COPCEventSubscription() {
  InitializeCriticalSection(&m_stateLock);
  InitializeCriticalSection(&m_filterLock);
  InitializeCriticalSection(&m_bufferLock);
  InitializeCriticalSection(&m_activityLock);
  ObjectCount(kObjectEventSubscription).Raise();
}

// Events still queued or waiting to be sent own their contents and are freed undelivered. The
// locks can be deleted because BeforeDelete has closed the gate to the scheduler's tasks.
COPCEventSubscription::~COPCEventSubscription() {
  ClearBatch(&m_buffer);
  for (Batch& batch : m_outgoing) ClearBatch(&batch);
  m_server.Release();
  m_component.Release();
  DeleteCriticalSection(&m_activityLock);
  DeleteCriticalSection(&m_bufferLock);
  DeleteCriticalSection(&m_filterLock);
  DeleteCriticalSection(&m_stateLock);
  ObjectCount(kObjectEventSubscription).Lower();
}

// Pattern matching is case-sensitive from the start. The gate has to exist before any task is
// scheduled, since each task gets it as its context.
HRESULT COPCEventSubscription::FinalConstruct() {
  m_caseSensitive = TRUE;
  return CTaskGate::Create(this, &m_gate);
}

// Stops the inflow first, then waits, leaves the A&E component's list and closes the gate. From
// ApplyActive on, ProcessEvent refuses events even though the component may still offer them.
void COPCEventSubscription::BeforeDelete() {
  ApplyActive(FALSE);
  // The wait below is twice the buffer time, capped by g_maxDestructionWait. It is computed in 64
  // bits: for 3,000,000,000 ms the double is 6,000,000,000, which would wrap to 1,705,032,704 in a
  // DWORD before the cap was applied. The activity lock is released before the sleep so that
  // running tasks can finish.
  DWORD bufferTime = 0;
  {
    CReadLock lock(&m_activityLock);
    bufferTime = m_bufferTime;
  }
  // Deliveries and refreshes that already run get the time to end; the gate below makes sure, so
  // without a destruction delay (tests) this wait is left out too.
  if (GetDelayedDestructionMilliseconds() != 0)
    Sleep(static_cast<DWORD>(
        std::min<ULONGLONG>(2ull * bufferTime, g_maxDestructionWait.load(std::memory_order_acquire))));
  if (m_aeComponent != nullptr) m_aeComponent->RemoveSubscription(this);
  // Last, so that a task that starts later gets no target from its passage and returns without
  // touching the object.
  m_gate->Close();
}

// The records own memory that the vector knows nothing about, so each is cleared before the vector
// drops it. Erasing records directly would leak their contents.
void COPCEventSubscription::ClearBatch(Batch* batch) {
  for (ONEVENTSTRUCT& record : *batch) ClearOnEventStruct(&record);
  batch->clear();
}

// --- IKeldaEventSubscription -------------------------------------------------------------

STDMETHODIMP COPCEventSubscription::GetActive(BOOL* active) {
  if (active == nullptr) return E_POINTER;
  // The activity lock guards the active flag, the buffer time and the task and refresh fields. The
  // client handle, the max size and the server belong to the state lock.
  CReadLock lock(&m_activityLock);
  *active = m_active;
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::GetBufferTime(DWORD* milliseconds) {
  if (milliseconds == nullptr) return E_POINTER;
  CReadLock lock(&m_activityLock);
  *milliseconds = m_bufferTime;
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::GetClientHandle(OPCHANDLE* handle) {
  if (handle == nullptr) return E_POINTER;
  CReadLock lock(&m_stateLock);
  *handle = m_clientHandle;
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::GetMaxSize(DWORD* maxSize) {
  if (maxSize == nullptr) return E_POINTER;
  CReadLock lock(&m_stateLock);
  *maxSize = m_maxSize;
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::SetClientHandle(OPCHANDLE handle) {
  CWriteLock lock(&m_stateLock);
  m_clientHandle = handle;
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::SetBufferTime(DWORD milliseconds) {
  CWriteLock lock(&m_activityLock);
  // Shorter times are raised to kMinBufferTime without an error; callers notice by reading the
  // value back, as _SetState does.
  m_bufferTime = std::max(milliseconds, kMinBufferTime);
  // A delivery task that is already scheduled keeps its old interval unless it is told, so the new
  // one is passed on at once. With no task running, StartDelivery will pick up the stored value.
  if (m_deliveryRunning && m_deliveryTask != 0) {
    if (CTaskScheduler* scheduler = GetTaskScheduler(kAEScheduler))
      scheduler->ChangeTask(m_deliveryTask, nullptr, m_bufferTime);
  }
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::SetMaxSize(DWORD maxSize) {
  CWriteLock lock(&m_stateLock);
  // Both 0, meaning no wish, and values above the limit end as kMaxMaxSize; everything between is
  // kept. The queue's capacity then follows the revised value and not the requested one.
  m_maxSize = maxSize == 0 ? kMaxMaxSize : std::min(maxSize, kMaxMaxSize);
  return ResizeBuffer(m_maxSize);
}

// Asks the component for everything first and changes members only when nothing can fail any more,
// so a failed call leaves the subscription as it was.
STDMETHODIMP COPCEventSubscription::SetComponent(IKeldaComponent* component) {
  if (component == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaSubcomponent> subcomponent;
  HRESULT hr = component->GetSubcomponent(kClientKindAE, &subcomponent);
  if (SUCCEEDED(hr) && !subcomponent) hr = E_FAIL;
  CComQIPtr<IKeldaAEComponent> events(subcomponent);
  if (SUCCEEDED(hr) && !events) hr = E_NOINTERFACE;
  DWORD count = 0;
  CTaskMemArray<DWORD> ids;
  CTaskMemArray<LPWSTR> descriptions;
  if (SUCCEEDED(hr)) {
    DWORD* idArray = nullptr;
    LPWSTR* descriptionArray = nullptr;
    hr = events->QueryEventCategories(kAllEventTypes, &count, &idArray, &descriptionArray);
    // Both arrays are adopted even if the query failed, so whatever it returned is freed on every
    // path. The descriptions are not needed here, but come with the ids.
    ids.Adopt(idArray, count);
    descriptions.Adopt(descriptionArray, count);
  }
  if (FAILED(hr)) return hr;
  CWriteLock state(&m_stateLock);
  CWriteLock filter(&m_filterLock);
  try {
    std::map<DWORD, std::vector<DWORD>> table;
    // Naming the key is enough to create an empty attribute list for each category. That way
    // _GetReturnedAttributes can tell a known category with nothing selected from an unknown one.
    for (DWORD i = 0; i < count; ++i) table[ids[i]];
    // The table is built aside and swapped in, so running out of memory halfway keeps the old
    // selections.
    m_returnedAttributes.swap(table);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  m_component = component;
  m_aeComponent = events;
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::SetServer(IKeldaEventServer* server) {
  CWriteLock lock(&m_stateLock);
  m_server = server;
  // Kept beside m_server purely for the comparison in IsOfServer.
  m_serverKey = server;
  return S_OK;
}

STDMETHODIMP COPCEventSubscription::GetServer(IKeldaEventServer** server) {
  if (server == nullptr) return E_POINTER;
  *server = nullptr;
  CReadLock lock(&m_stateLock);
  return m_server ? m_server.CopyTo(server) : E_FAIL;
}

STDMETHODIMP COPCEventSubscription::IsOfServer(IKeldaEventServer* server) {
  CReadLock lock(&m_stateLock);
  // Compares addresses only, without calling the server. Null never matches, so it cannot pick out
  // a subscription that has no server.
  return server != nullptr && server == m_serverKey ? S_OK : S_FALSE;
}

// --- events in ------------------------------------------------------------------------

STDMETHODIMP COPCEventSubscription::ProcessEvent(IKeldaEvent* event) {
  if (event == nullptr) return E_INVALIDARG;
  // Held until the event is queued. Once ApplyActive(FALSE) has returned, no event accepted
  // earlier can still be on its way into the queue.
  CReadLock lock(&m_activityLock);
  if (!m_active) return S_FALSE;
  ONEVENTSTRUCT record;
  HRESULT hr = PrepareEvent(event, &record);
  // S_FALSE means filtered out. PrepareEvent has then already cleared the record, as it does on
  // failure.
  if (hr != S_OK) return hr;
  hr = QueueEvent(&record);
  // After a successful queueing the record has been reset and this frees nothing; after a failure
  // it frees the contents that the queue did not take.
  ClearOnEventStruct(&record);
  return hr;
}

// Fills the record first and filters afterwards, because the filter reads the type, category,
// severity and source from the finished record. Returns S_OK with a record the caller must clear,
// S_FALSE for a filtered event, or an error; in the last two cases nothing is left to free.
HRESULT COPCEventSubscription::PrepareEvent(IKeldaEvent* event, ONEVENTSTRUCT* record) {
  InitOnEventStruct(record);
  CComPtr<IKeldaEventCategory> category;
  HRESULT hr = event->GetCategory(&category);
  if (SUCCEEDED(hr) && !category) hr = E_FAIL;
  DWORD categoryID = 0;
  if (SUCCEEDED(hr)) hr = category->GetID(&categoryID);
  CTaskMemText areas;
  if (SUCCEEDED(hr)) hr = event->GetAreas(&areas.p);
  if (FAILED(hr)) return hr;
  // Stays held through GetEventStruct, because the attribute list is passed as a pointer into the
  // table, which SelectReturnedAttributes may change.
  CReadLock lock(&m_filterLock);
  try {
    // A category without an entry gets an empty one here, so its events carry no extra attributes.
    // That insertion can allocate, hence the try block.
    const std::vector<DWORD>& attributes = m_returnedAttributes[categoryID];
    hr = event->GetEventStruct(static_cast<DWORD>(attributes.size()), attributes.data(), record);
  } catch (const std::bad_alloc&) {
    hr = TrackOutOfMemory(E_OUTOFMEMORY);
  }
  if (SUCCEEDED(hr) && IsFilteredOut(*record, areas.Text())) hr = S_FALSE;
  if (hr != S_OK) ClearOnEventStruct(record);
  return hr;
}

HRESULT COPCEventSubscription::MatchFilterPattern(LPCWSTR text, LPCWSTR pattern) const {
  return MatchPattern(text, pattern, m_caseSensitive) ? S_OK : S_FALSE;
}

// The criteria are joined by "and", the entries within one list by "or", and an empty list
// restricts nothing. The caller must hold the filter lock.
bool COPCEventSubscription::IsFilteredOut(const ONEVENTSTRUCT& record, const std::wstring& areas) {
  if ((m_eventType & record.dwEventType) == 0) return true;
  if (!m_categories.empty() && m_categories.count(record.dwEventCategory) == 0) return true;
  // Both bounds belong to the range: with 200 to 500, severities 200 and 500 pass, while 199 and
  // 501 are filtered out.
  if (record.dwSeverity < m_lowSeverity || record.dwSeverity > m_highSeverity) return true;
  if (!m_areas.empty() && !MatchAreas(areas)) return true;
  // The sources are the last criterion, so without any the event has passed them all.
  if (m_sources.empty()) return false;
  for (const std::wstring& pattern : m_sources)
    if (MatchFilterPattern(record.szSource, pattern.c_str()) == S_OK) return false;
  return true;
}

bool COPCEventSubscription::MatchAreas(const std::wstring& areas) {
  // A source directly below the root has no areas, not one area with an empty name.
  if (areas.empty()) return false;
  size_t start = 0;
  // Walks the names separated by line feeds. For "North\nSouth" the first round finds the end at 5
  // and tests "North", the second starts at 6 and tests "South", and with no further separator the
  // answer is false.
  for (;;) {
    const size_t end = areas.find(L'\n', start);
    const std::wstring area = areas.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    for (const std::wstring& pattern : m_areas)
      if (MatchFilterPattern(area.c_str(), pattern.c_str()) == S_OK) return true;
    if (end == std::wstring::npos) return false;
    start = end + 1;
  }
}

// Takes over the record's contents on success and leaves them with the caller on failure. With a
// capacity of 3, the fourth event moves the first three out as a batch and becomes the first of
// the next.
HRESULT COPCEventSubscription::QueueEvent(ONEVENTSTRUCT* record) {
  DWORD dropped = 0;
  HRESULT hr = S_OK;
  {
    CWriteLock lock(&m_bufferLock);
    // A full queue leaves as a batch before the new event starts the next one.
    if (m_buffer.size() >= m_capacity) FlushQueueLocked(&dropped);
    try {
      // Still full only if the flush could not move the queue for lack of memory. The new event is
      // then refused with E_FAIL, so the queue does not grow past its capacity.
      if (m_buffer.size() < m_capacity) {
        m_buffer.push_back(*record);
        // The queue owns the contents now.
        InitOnEventStruct(record);
      } else {
        hr = E_FAIL;
      }
    } catch (const std::bad_alloc&) {
      hr = TrackOutOfMemory(E_OUTOFMEMORY);
    }
  }
  // Traced after the buffer lock is released, so writing the trace holds up neither the sender nor
  // other events.
  TraceDropped(dropped);
  return hr;
}

HRESULT COPCEventSubscription::ResizeBuffer(DWORD capacity) {
  DWORD dropped = 0;
  {
    CWriteLock lock(&m_bufferLock);
    if (capacity == m_capacity) return S_OK;
    // A queue longer than the new capacity leaves as one batch of its old size; it is not cut.
    // With 10 queued events and a new capacity of 5, all 10 go out together.
    if (capacity < m_buffer.size()) FlushQueueLocked(&dropped);
    m_capacity = capacity;
  }
  TraceDropped(dropped);
  return S_OK;
}

// --- delivery ------------------------------------------------------------------------

void COPCEventSubscription::FlushQueueLocked(DWORD* dropped) {
  // The caller holds the buffer lock and passes a count starting at 0, to which dropped events are
  // added. An empty queue makes no batch, so clients get no empty OnEvent calls from here.
  if (m_buffer.empty()) return;
  try {
    m_outgoing.push_back(std::move(m_buffer));
  } catch (const std::bad_alloc&) {
    TrackOutOfMemory(E_OUTOFMEMORY);
    return;  // the queue stays for the next tick
  }
  // A moved-from container has no promised contents, so the queue is explicitly made empty again.
  m_buffer = Batch();
  // One batch came in, so removing one restores the limit. The oldest goes, which keeps the latest
  // events for a slow client, and its events are counted before they are freed.
  if (m_outgoing.size() > kMaxOutgoingBatches) {
    *dropped += static_cast<DWORD>(m_outgoing.front().size());
    ClearBatch(&m_outgoing.front());
    m_outgoing.pop_front();
  }
  EnsureSenderLocked();
}

// At most one sender runs at a time; two could deliver batches out of order. If scheduling fails,
// m_sending stays false and the next flush or tick tries again.
void COPCEventSubscription::EnsureSenderLocked() {
  if (m_sending || m_outgoing.empty()) return;
  CTaskScheduler* scheduler = GetTaskScheduler(kAEScheduler);
  DWORD handle = 0;
  m_sending = scheduler != nullptr && scheduler->AddTimedCallback(&SenderTaskCallback, m_gate.p, nullptr, 0, &handle,
                                                                  m_gate.p) != FALSE;
}

void COPCEventSubscription::DeliveryTick() {
  DWORD dropped = 0;
  {
    CWriteLock lock(&m_bufferLock);
    FlushQueueLocked(&dropped);
    // FlushQueueLocked returns early on an empty queue. This call still starts a sender for
    // batches left waiting because an earlier attempt to schedule one failed.
    EnsureSenderLocked();
  }
  TraceDropped(dropped);
}

DWORD COPCEventSubscription::GetQueuedCount() {
  CReadLock lock(&m_bufferLock);
  return static_cast<DWORD>(m_buffer.size());
}

void COPCEventSubscription::TraceDropped(DWORD dropped) {
  if (dropped == 0 || !IsTraced(m_component, kTraceLevelDropped)) return;
  // With a ten-digit count the text is about 100 characters long, so it fits.
  wchar_t text[160];
  std::swprintf(text, std::size(text),
                L"COPCEventSubscription: %lu events dropped, the client does not take them as fast as they come",
                static_cast<unsigned long>(dropped));
  m_component->Trace(text, kTraceLevelDropped);
}

DWORD COPCEventSubscription::DeliveryTaskCallback(void* context) {
  // The passage keeps the object usable while the callback runs, and yields no target once the
  // gate is closed. The task holds the gate as its context, not the object itself.
  CTaskGate::CPassage passage(context);
  if (auto* subscription = static_cast<COPCEventSubscription*>(passage.Target())) subscription->DeliveryTick();
  return 0;
}

DWORD COPCEventSubscription::SenderTaskCallback(void* context) {
  CTaskGate::CPassage passage(context);
  if (auto* subscription = static_cast<COPCEventSubscription*>(passage.Target())) subscription->SendOutgoing();
  return 0;
}

// Sends until the list is empty, including batches added meanwhile. Each batch is taken out under
// the lock and sent without it, so a slow client does not block ProcessEvent.
void COPCEventSubscription::SendOutgoing() {
  for (;;) {
    Batch batch;
    {
      CWriteLock lock(&m_bufferLock);
      if (m_outgoing.empty()) {
        // Cleared under the same lock that found the list empty. A flush therefore either adds its
        // batch before this check, and it is sent here, or sees false and schedules a new sender.
        m_sending = false;
        return;
      }
      batch = std::move(m_outgoing.front());
      m_outgoing.pop_front();
    }
    BroadcastEvents(&batch);
    ClearBatch(&batch);
  }
}

HRESULT COPCEventSubscription::BroadcastEvents(Batch* batch) {
  HRESULT result = S_OK;
  for (const CComConnection& connection : GetConnections()) {
    CComQIPtr<IOPCEventSink> sink(connection.pUnk);
    // One failing sink does not stop the others; it only turns the result into S_FALSE.
    const HRESULT called = sink ? CallOnEvent(sink, FALSE, FALSE, batch) : E_NOINTERFACE;
    if (FAILED(called)) result = S_FALSE;
    // A sink whose client is gone is dropped: every later batch would wait on it again in vain.
    if (IsClientGone(called)) GetConnectionPoint()->Unadvise(connection.dwCookie);
  }
  if (SUCCEEDED(result)) TouchServer();
  return result;
}

// The client handle is fetched for each call, so a handle changed by SetState is used from the
// next batch on.
HRESULT COPCEventSubscription::CallOnEvent(IOPCEventSink* sink, BOOL refresh, BOOL last, Batch* batch) {
  OPCHANDLE handle = 0;
  GetClientHandle(&handle);
  return CallClient(m_component, kCountOnEvent, L"IOPCEventSink::OnEvent", [&] {
    // An empty batch, as a refresh can send at its end, goes out as a count of 0 with a null
    // pointer.
    return sink->OnEvent(handle, refresh, last, static_cast<DWORD>(batch->size()),
                         batch->empty() ? nullptr : batch->data());
  });
}

void COPCEventSubscription::TouchServer() {
  CComPtr<IKeldaEventServer> server;
  GetServer(&server);
  FILETIME now{};
  // If the server is gone or the clock cannot be read, the update is skipped; delivery does not
  // depend on it.
  if (server && SUCCEEDED(GetCurrentFileTime(&now))) server->SetLastUpdateTime(now);
}

HRESULT COPCEventSubscription::ApplyActive(BOOL active) {
  CWriteLock lock(&m_activityLock);
  // Brings any non-zero BOOL to 1. Without this, a client passing 5 to an active subscription
  // would look like a change, because 5 is not equal to the stored 1.
  active = active != FALSE;
  if (active == m_active) return S_OK;
  m_active = active;
  return UpdateDelivery();
}

// Compares what should run with what does run and acts only on a difference, so repeated calls do
// not schedule a second task. ApplyActive calls it under the activity lock.
HRESULT COPCEventSubscription::UpdateDelivery() {
  const BOOL wanted = m_active && m_bufferTime != 0;
  if (wanted == m_deliveryRunning) return S_OK;
  return wanted ? StartDelivery() : StopDelivery();
}

HRESULT COPCEventSubscription::StartDelivery() {
  CWriteLock lock(&m_activityLock);
  // The flag is set before scheduling and taken back on failure. The lock is held throughout, so
  // no other thread sees the state in between.
  m_deliveryRunning = TRUE;
  CTaskScheduler* scheduler = GetTaskScheduler(kAEScheduler);
  if (scheduler != nullptr && scheduler->AddTimedCallback(&DeliveryTaskCallback, m_gate.p, nullptr, m_bufferTime,
                                                          &m_deliveryTask, m_gate.p))
    return S_OK;
  m_deliveryTask = 0;
  m_deliveryRunning = FALSE;
  return E_FAIL;
}

HRESULT COPCEventSubscription::StopDelivery() {
  CWriteLock lock(&m_activityLock);
  m_deliveryRunning = FALSE;
  if (m_deliveryTask != 0) {
    if (CTaskScheduler* scheduler = GetTaskScheduler(kAEScheduler)) scheduler->RemoveTask(m_deliveryTask);
    m_deliveryTask = 0;
  }
  // A refresh that has not started goes with the delivery. The result is ignored, because E_FAIL
  // here usually means just that there was none to cancel.
  CancelRefreshTask();
  return S_OK;
}

// --- refresh -------------------------------------------------------------------------

bool COPCEventSubscription::IsRefreshing() {
  CReadLock lock(&m_activityLock);
  return m_refresh != FALSE;
}

HRESULT COPCEventSubscription::CancelRefreshTask() {
  CWriteLock lock(&m_activityLock);
  CTaskScheduler* scheduler = GetTaskScheduler(kAEScheduler);
  // The tests run from left to right, so RemoveTask is reached only with a pending refresh and a
  // known task. Nothing to cancel, or a task that the scheduler will not remove, gives E_FAIL and
  // leaves the request as it is.
  if (!m_refresh || m_refreshTask == 0 || scheduler == nullptr || !scheduler->RemoveTask(m_refreshTask)) return E_FAIL;
  // A walk that has started is not interrupted: it sends its batches to the end, the last marked.
  m_refreshTask = 0;
  m_refresh = FALSE;
  return S_OK;
}

DWORD COPCEventSubscription::RefreshTaskCallback(void* context) {
  CTaskGate::CPassage passage(context);
  if (auto* subscription = static_cast<COPCEventSubscription*>(passage.Target())) subscription->RunRefreshTask();
  return 0;
}

void COPCEventSubscription::RunRefreshTask() {
  DWORD cookie = 0;
  DWORD request = 0;
  {
    CWriteLock lock(&m_activityLock);
    // The scheduler counts a task handed to a worker as started, so a cancel may have met a task
    // that has yet to run: it finds its request gone (or walked by an earlier task) and sends nothing.
    if (!m_refresh || m_refreshWalked == m_refreshRequest) return;
    // Suppose request 1 is cancelled before its task runs, and request 2 follows. The old task may
    // then walk for request 2 and set m_refreshWalked to 2; the second task finds both numbers
    // equal and returns, so the client gets one refresh and not two.
    request = m_refreshWalked = m_refreshRequest;
    cookie = m_refreshCookie;
  }
  SConditionStateIterator* iterator = nullptr;
  // The walk runs without the activity lock, so events keep flowing meanwhile. An iterator that
  // was begun is deleted here whatever RunRefresh met.
  if (m_aeComponent != nullptr && SUCCEEDED(m_aeComponent->BeginStates(&iterator))) {
    RunRefresh(iterator, cookie);
    m_aeComponent->DeleteIterator(iterator);
  }
  CWriteLock lock(&m_activityLock);
  // Only this walk's own request ends here: a newer one, asked for after a cancel let this walk go
  // on, keeps its flag, or its task would find no request and that refresh would never be sent.
  if (m_refreshRequest == request) m_refresh = FALSE;
}

// Sends the event of each condition that is active or not yet acknowledged, provided it passes the
// filter, in batches of the queue's capacity read at the start. A later SetMaxSize does not affect
// a walk under way.
void COPCEventSubscription::RunRefresh(SConditionStateIterator* iterator, DWORD cookie) {
  DWORD batchSize = 0;
  {
    CReadLock lock(&m_bufferLock);
    batchSize = m_capacity;
  }
  Batch batch;
  if (batchSize == 0) return;
  try {
    // Reserving the full batch up front means that the push_back in the loop needs no new memory,
    // which is why it stands outside a try block.
    batch.reserve(batchSize);
  } catch (const std::bad_alloc&) {
    TrackOutOfMemory(E_OUTOFMEMORY);
    return;
  }
  HRESULT hr = S_OK;
  // IsEnd answers S_FALSE while there are states left; any other answer ends the walk. A failure
  // inside the body is kept in hr and stops the loop here after the advance.
  for (; SUCCEEDED(hr) && m_aeComponent->IsEnd(iterator) == S_FALSE; m_aeComponent->Next(iterator)) {
    CComPtr<IKeldaEventConditionState> state;
    hr = m_aeComponent->Deref(iterator, &state);
    BOOL active = FALSE;
    BOOL acked = TRUE;
    if (SUCCEEDED(hr)) hr = state->GetActive(&active);
    if (SUCCEEDED(hr)) hr = state->GetAcked(&acked);
    // An inactive condition still counts while it is unacknowledged; only one that is both
    // inactive and acknowledged has nothing to report.
    if (FAILED(hr) || (!active && acked)) continue;
    CComPtr<IKeldaEvent> event;
    hr = state->CreateConditionEvent(&event);
    ONEVENTSTRUCT record;
    if (SUCCEEDED(hr)) hr = PrepareEvent(event, &record);
    // A filtered event gives S_FALSE, which passes the loop's success test, so the walk goes on
    // with the next state.
    if (hr != S_OK) continue;
    // The batch now owns the record's contents, and ClearBatch frees them after sending. The local
    // record must therefore not be cleared as well.
    batch.push_back(record);
    if (batch.size() < batchSize) continue;
    SendRefreshBatch(&batch, cookie, FALSE);
    ClearBatch(&batch);
  }
  // Always sent, even empty or after a failure, so that the client sees the end mark. With a
  // capacity of 3 and 6 events there are two full batches and then an empty one marked last.
  SendRefreshBatch(&batch, cookie, TRUE);
  ClearBatch(&batch);
}

HRESULT COPCEventSubscription::SendRefreshBatch(Batch* batch, DWORD cookie, BOOL last) {
  for (const CComConnection& connection : GetConnections()) {
    // A refresh is for the connection that asked; the other sinks of the subscription see nothing
    // of it.
    if (connection.dwCookie != cookie) continue;
    CComQIPtr<IOPCEventSink> sink(connection.pUnk);
    const HRESULT hr = sink ? CallOnEvent(sink, TRUE, last, batch) : E_NOINTERFACE;
    TouchServer();
    return FAILED(hr) ? S_FALSE : S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

// --- IOPCEventSubscriptionMgt --------------------------------------------------------

STDMETHODIMP COPCEventSubscription::SetFilter(DWORD dwEventType, DWORD dwNumCategories, DWORD* pdwEventCategories,
                                              DWORD dwLowSeverity, DWORD dwHighSeverity, DWORD dwNumAreas,
                                              LPWSTR* pszAreaList, DWORD dwNumSources, LPWSTR* pszSourceList) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::SetFilter", [&] {
    return _SetFilter(dwEventType, dwNumCategories, pdwEventCategories, dwLowSeverity, dwHighSeverity, dwNumAreas,
                      pszAreaList, dwNumSources, pszSourceList);
  });
}

STDMETHODIMP COPCEventSubscription::GetFilter(DWORD* pdwEventType, DWORD* pdwNumCategories,
                                              DWORD** ppdwEventCategories, DWORD* pdwLowSeverity,
                                              DWORD* pdwHighSeverity, DWORD* pdwNumAreas, LPWSTR** ppszAreaList,
                                              DWORD* pdwNumSources, LPWSTR** ppszSourceList) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::GetFilter", [&] {
    return _GetFilter(pdwEventType, pdwNumCategories, ppdwEventCategories, pdwLowSeverity, pdwHighSeverity,
                      pdwNumAreas, ppszAreaList, pdwNumSources, ppszSourceList);
  });
}

STDMETHODIMP COPCEventSubscription::SelectReturnedAttributes(DWORD dwEventCategory, DWORD dwCount,
                                                             DWORD* dwAttributeIDs) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::SelectReturnedAttributes",
                    [&] { return _SelectReturnedAttributes(dwEventCategory, dwCount, dwAttributeIDs); });
}

STDMETHODIMP COPCEventSubscription::GetReturnedAttributes(DWORD dwEventCategory, DWORD* pdwCount,
                                                          DWORD** ppdwAttributeIDs) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::GetReturnedAttributes",
                    [&] { return _GetReturnedAttributes(dwEventCategory, pdwCount, ppdwAttributeIDs); });
}

STDMETHODIMP COPCEventSubscription::Refresh(DWORD dwConnection) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::Refresh", [&] { return _Refresh(dwConnection); });
}

STDMETHODIMP COPCEventSubscription::CancelRefresh(DWORD dwConnection) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::CancelRefresh",
                    [&] { return _CancelRefresh(dwConnection); });
}

STDMETHODIMP COPCEventSubscription::GetState(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize,
                                             OPCHANDLE* phClientSubscription) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::GetState",
                    [&] { return _GetState(pbActive, pdwBufferTime, pdwMaxSize, phClientSubscription); });
}

STDMETHODIMP COPCEventSubscription::SetState(BOOL* pbActive, DWORD* pdwBufferTime, DWORD* pdwMaxSize,
                                             OPCHANDLE hClientSubscription, DWORD* pdwRevisedBufferTime,
                                             DWORD* pdwRevisedMaxSize) {
  return TracedCall(m_component, L"IOPCEventSubscriptionMgt::SetState", [&] {
    return _SetState(pbActive, pdwBufferTime, pdwMaxSize, hClientSubscription, pdwRevisedBufferTime,
                     pdwRevisedMaxSize);
  });
}

// Goes through the server, so the browser is tied to the same server and component as one the
// client creates itself. The server makes it under its own lock, so the caller should hold no lock
// of the subscription.
HRESULT COPCEventSubscription::CreateAreaBrowser(IOPCEventAreaBrowser** browser) {
  CComPtr<IKeldaEventServer> server;
  HRESULT hr = GetServer(&server);
  CComQIPtr<IOPCEventServer> eventServer(server);
  if (SUCCEEDED(hr) && !eventServer) hr = E_NOINTERFACE;
  CComPtr<IUnknown> created;
  if (SUCCEEDED(hr)) hr = eventServer->CreateAreaBrowser(IID_IKeldaEventAreaBrowser, &created);
  if (FAILED(hr)) return hr;
  return created->QueryInterface(IID_IOPCEventAreaBrowser, reinterpret_cast<void**>(browser));
}

// Returns S_OK at the first name below the current position that matches the leaf, S_FALSE when
// none does, and an error if browsing fails.
HRESULT COPCEventSubscription::BrowseMatches(IOPCEventAreaBrowser* browser, OPCAEBROWSETYPE type,
                                             const std::wstring& leaf) {
  CComPtr<IEnumString> names;
  if (FAILED(browser->BrowseOPCAreas(type, L"", &names))) return E_INVALIDARG;
  if (!names) return S_FALSE;
  for (;;) {
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = names->Next(1, &name, &fetched);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || fetched == 0) return S_FALSE;
    const bool matches = MatchFilterPattern(name, leaf.c_str()) == S_OK;
    // Each name belongs to this loop and is freed after the comparison but before the return, so
    // an early match does not leak it.
    CoTaskMemFree(name);
    if (matches) return S_OK;
  }
}

// Only the last part of an entry is matched as a pattern; the part before it has to be a position
// the browser can move to. For "Plant.Line*" the browser goes to "Plant" and looks for a child
// matching "Line*".
HRESULT COPCEventSubscription::ValidateFilterEntry(IOPCEventAreaBrowser* browser, LPCWSTR entry, bool source) {
  std::wstring parent;
  std::wstring leaf;
  SplitEntry(entry, &parent, &leaf);
  if (FAILED(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, parent.c_str()))) return E_INVALIDARG;
  HRESULT hr = BrowseMatches(browser, source ? OPC_SOURCE : OPC_AREA, leaf);
  // A source entry may name an area as well.
  if (source && hr == S_FALSE) hr = BrowseMatches(browser, OPC_AREA, leaf);
  if (FAILED(hr)) return hr;
  // An entry that matches nothing is refused, so a misspelt name is reported at once instead of
  // silently filtering out every event.
  return hr == S_OK ? S_OK : E_INVALIDARG;
}

// Checks everything, then builds the new sets, and only then changes the filter. Any failure
// leaves the previous filter fully in force.
HRESULT COPCEventSubscription::_SetFilter(DWORD eventType, DWORD categoryCount, const DWORD* categories,
                                          DWORD lowSeverity, DWORD highSeverity, DWORD areaCount, LPWSTR* areas,
                                          DWORD sourceCount, LPWSTR* sources) {
  if (m_component) m_component->CountCall(kCountSetFilter);
  if (eventType == 0 || (eventType & ~kAllEventTypes) != 0 || (categoryCount != 0 && categories == nullptr) ||
      highSeverity > kMaxSeverity || lowSeverity == 0 || lowSeverity > highSeverity ||
      (areaCount != 0 && areas == nullptr) || (sourceCount != 0 && sources == nullptr))
    return E_INVALIDARG;
  for (DWORD i = 0; i < areaCount; ++i)
    if (areas[i] == nullptr) return E_INVALIDARG;
  for (DWORD i = 0; i < sourceCount; ++i)
    if (sources[i] == nullptr) return E_INVALIDARG;
  // An early answer that spares the browsing below. It is not final, as no lock is kept; the test
  // is repeated under the state lock.
  if (IsRefreshing()) return OPC_E_BUSY;
  if (m_aeComponent == nullptr) return E_UNEXPECTED;
  for (DWORD i = 0; i < categoryCount; ++i) {
    CComPtr<IKeldaEventCategory> category;
    if (FAILED(m_aeComponent->GetCategory(categories[i], &category))) return E_INVALIDARG;
  }
  // No subscription lock is held here: the browser is made by the server under its lock, which a
  // thread acknowledging a condition holds while its event reaches this subscription.
  CComPtr<IOPCEventAreaBrowser> browser;
  HRESULT hr = CreateAreaBrowser(&browser);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < areaCount && SUCCEEDED(hr); ++i) hr = ValidateFilterEntry(browser, areas[i], false);
  for (DWORD i = 0; i < sourceCount && SUCCEEDED(hr); ++i) hr = ValidateFilterEntry(browser, sources[i], true);
  if (FAILED(hr)) return hr;
  std::set<DWORD> categorySet;
  std::set<std::wstring> areaSet;
  std::set<std::wstring> sourceSet;
  // The sets copy the client's strings and drop duplicates. All allocation happens here, before
  // the locks are taken.
  try {
    categorySet.insert(categories, categories + categoryCount);
    areaSet.insert(areas, areas + areaCount);
    sourceSet.insert(sources, sources + sourceCount);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  CWriteLock state(&m_stateLock);
  // _Refresh needs the state lock to start, so after this test no refresh can begin until the new
  // filter is in place.
  if (IsRefreshing()) return OPC_E_BUSY;
  CWriteLock filter(&m_filterLock);
  // Swaps and plain assignments cannot run out of memory, and the filter lock covers them all, so
  // an event is judged wholly by the old filter or wholly by the new one.
  m_categories.swap(categorySet);
  m_lowSeverity = lowSeverity;
  m_eventType = eventType;
  m_highSeverity = highSeverity;
  m_areas.swap(areaSet);
  m_sources.swap(sourceSet);
  return S_OK;
}

HRESULT COPCEventSubscription::_GetFilter(DWORD* eventType, DWORD* categoryCount, DWORD** categories,
                                          DWORD* lowSeverity, DWORD* highSeverity, DWORD* areaCount, LPWSTR** areas,
                                          DWORD* sourceCount, LPWSTR** sources) {
  if (m_component) m_component->CountCall(kCountGetFilter);
  if (eventType == nullptr || categoryCount == nullptr || categories == nullptr || lowSeverity == nullptr ||
      highSeverity == nullptr || areaCount == nullptr || areas == nullptr || sourceCount == nullptr ||
      sources == nullptr)
    return E_INVALIDARG;
  *categoryCount = *areaCount = *sourceCount = 0;
  *categories = nullptr;
  *areas = *sources = nullptr;
  // One lock covers the copies and the counts, so both describe the same filter. The outputs are
  // filled only after all three arrays exist; an earlier failure leaves the counts at 0 and the
  // arrays null.
  CReadLock lock(&m_filterLock);
  CTaskMemArray<DWORD> categoryArray;
  CTaskMemArray<LPWSTR> areaArray;
  CTaskMemArray<LPWSTR> sourceArray;
  HRESULT hr = categoryArray.Allocate(m_categories.size());
  if (SUCCEEDED(hr)) std::copy(m_categories.begin(), m_categories.end(), categoryArray.Get());
  LPWSTR* areaCopies = nullptr;
  LPWSTR* sourceCopies = nullptr;
  if (SUCCEEDED(hr)) hr = CopyToTaskMemStrings({m_areas.begin(), m_areas.end()}, &areaCopies);
  areaArray.Adopt(areaCopies, m_areas.size());
  if (SUCCEEDED(hr)) hr = CopyToTaskMemStrings({m_sources.begin(), m_sources.end()}, &sourceCopies);
  sourceArray.Adopt(sourceCopies, m_sources.size());
  if (FAILED(hr)) return hr;
  *eventType = m_eventType;
  *lowSeverity = m_lowSeverity;
  *highSeverity = m_highSeverity;
  *categoryCount = static_cast<DWORD>(m_categories.size());
  *categories = categoryArray.Detach();
  *areaCount = static_cast<DWORD>(m_areas.size());
  *areas = areaArray.Detach();
  *sourceCount = static_cast<DWORD>(m_sources.size());
  *sources = sourceArray.Detach();
  return S_OK;
}

HRESULT COPCEventSubscription::_SelectReturnedAttributes(DWORD category, DWORD count, const DWORD* attributeIDs) {
  if (m_component) m_component->CountCall(kCountSelectReturnedAttributes);
  if (attributeIDs == nullptr || m_aeComponent == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaEventCategory> known;
  if (FAILED(m_aeComponent->GetCategory(category, &known))) return E_INVALIDARG;
  CWriteLock state(&m_stateLock);
  std::vector<DWORD> declared;
  const HRESULT hr = GetCategoryAttributeIds(known, &declared);
  if (FAILED(hr)) return hr;
  // Each requested id has to be declared by the category. One unknown id refuses the whole call,
  // and the earlier selection stays.
  for (DWORD i = 0; i < count; ++i)
    if (std::find(declared.begin(), declared.end(), attributeIDs[i]) == declared.end()) return E_INVALIDARG;
  CWriteLock filter(&m_filterLock);
  try {
    // Replaces the category's list in the order given, and PrepareEvent passes it on in that
    // order. A count of 0 leaves the list empty, so later events carry no extra attributes.
    m_returnedAttributes[category].assign(attributeIDs, attributeIDs + count);
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT COPCEventSubscription::_GetReturnedAttributes(DWORD category, DWORD* count, DWORD** attributeIDs) {
  if (m_component) m_component->CountCall(kCountGetReturnedAttributes);
  if (count == nullptr || attributeIDs == nullptr) return E_INVALIDARG;
  *count = 0;
  *attributeIDs = nullptr;
  CReadLock state(&m_stateLock);
  CReadLock filter(&m_filterLock);
  // Uses find and not the index operator, which would add an entry for any number a client asks
  // about and so make unknown categories look known.
  const auto found = m_returnedAttributes.find(category);
  if (found == m_returnedAttributes.end()) return E_INVALIDARG;
  CTaskMemArray<DWORD> ids;
  const HRESULT hr = ids.Allocate(found->second.size());
  if (FAILED(hr)) return hr;
  std::copy(found->second.begin(), found->second.end(), ids.Get());
  *count = static_cast<DWORD>(found->second.size());
  *attributeIDs = ids.Detach();
  return S_OK;
}

HRESULT COPCEventSubscription::_Refresh(DWORD connection) {
  if (m_component) m_component->CountCall(kCountRefresh);
  CWriteLock state(&m_stateLock);
  // Held until AddTimedCallback has stored the task handle. A task that starts at once waits in
  // RunRefreshTask and finds the request complete.
  CWriteLock activity(&m_activityLock);
  if (m_refresh) return OPC_E_BUSY;
  m_refreshCookie = connection;
  m_refresh = TRUE;
  // Gives this request a number of its own, by which RunRefreshTask tells it from a cancelled one
  // whose task or walk is still around.
  ++m_refreshRequest;
  CTaskScheduler* scheduler = GetTaskScheduler(kAEScheduler);
  if (scheduler != nullptr &&
      scheduler->AddTimedCallback(&RefreshTaskCallback, m_gate.p, nullptr, 0, &m_refreshTask, m_gate.p))
    return S_OK;
  // Without a task nothing would ever clear the flag, and every later Refresh and SetFilter would
  // answer OPC_E_BUSY.
  m_refreshTask = 0;
  m_refresh = FALSE;
  return E_FAIL;
}

HRESULT COPCEventSubscription::_CancelRefresh(DWORD) {
  if (m_component) m_component->CountCall(kCountCancelRefresh);
  return CancelRefreshTask();
}

HRESULT COPCEventSubscription::_GetState(BOOL* active, DWORD* bufferTime, DWORD* maxSize, OPCHANDLE* clientHandle) {
  if (m_component) m_component->CountCall(kCountGetState);
  if (active == nullptr || bufferTime == nullptr || maxSize == nullptr || clientHandle == nullptr) return E_INVALIDARG;
  // _SetState holds the same lock for its whole run, so the four values come from before or after
  // such a call and not from its middle. The two getters add the activity lock inside it, in the
  // usual order.
  CReadLock state(&m_stateLock);
  GetActive(active);
  GetBufferTime(bufferTime);
  *maxSize = m_maxSize;
  *clientHandle = m_clientHandle;
  return S_OK;
}

// A null input means that the value stays as it is, while the client handle is always set. The
// setters take the state lock again, which its owner may do.
HRESULT COPCEventSubscription::_SetState(BOOL* active, DWORD* bufferTime, DWORD* maxSize, OPCHANDLE clientHandle,
                                         DWORD* revisedBufferTime, DWORD* revisedMaxSize) {
  if (m_component) m_component->CountCall(kCountSetState);
  if (revisedBufferTime == nullptr || revisedMaxSize == nullptr) return E_INVALIDARG;
  CWriteLock state(&m_stateLock);
  m_clientHandle = clientHandle;
  HRESULT hr = S_OK;
  if (active != nullptr) hr = SetActive(*active);
  // If the subscription was activated just above, its delivery task is already scheduled, and
  // SetBufferTime passes it the new interval.
  if (SUCCEEDED(hr) && bufferTime != nullptr) hr = SetBufferTime(*bufferTime);
  if (SUCCEEDED(hr) && maxSize != nullptr) hr = SetMaxSize(*maxSize);
  if (FAILED(hr)) return hr;
  GetBufferTime(revisedBufferTime);
  *revisedMaxSize = m_maxSize;
  // As in _CreateEventSubscription, the max size goes before the buffer time when both were
  // revised. A value the client did not pass cannot count as revised.
  if (maxSize != nullptr && *revisedMaxSize != *maxSize) return OPC_S_INVALIDMAXSIZE;
  if (bufferTime != nullptr && *revisedBufferTime != *bufferTime) return OPC_S_INVALIDBUFFERTIME;
  return S_OK;
}
