/*
 * Delivers the values of a set of OPC items to the connected client sinks, by period, on request,
 * or as an empty keep-alive call. Each scheduler tick runs OnUpdateTick, which gathers rows into
 * an SDelivery through UpdatePass or PendingChangePass; CallOnDataChange and CallSinks carry them
 * to the sinks. UpdateActivation runs the update task only while the subscription is active,
 * enabled and holds an item. Where locks nest, the state lock comes first, then the item or
 * keep-alive lock, and the pending lock last. These paths release them before calling a client.
 */
#include "runtime/da/OPCSubscription.h"

#include <algorithm>
#include <utility>

#include "runtime/core/process/CallTrace.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

namespace {

enum : DWORD {
  kCountOnDataChange = 130,
  kCountOnReadComplete = 131,
  kCountOnWriteComplete = 132,
  kCountOnCancelComplete = 133,
  // Raised by the number of items sent, while the counters above go to CallSinks, one for each
  // kind of callback.
  kCounterDataChangeItems = 157,
};

// Groups slower than this get their initial update re-tried this soon rather than a period later.
constexpr DWORD kInitialRetryMs = 100;
// With this method each tick asks every item through TakeChange whether it has something new.
constexpr DWORD kUpdateMethodChanges = 0;
// With this method items hand in their changes through PushChange, and a tick sends what has
// gathered since the last one.
constexpr DWORD kUpdateMethodPending = 1;
// An item error of the cache that means "no error": not passed on to the client.
constexpr WORD kQualityBadLastKnownMask = 0x1C;
// Used with the mask above on bad qualities in ReadAllFromCache. 0x14 & 0x1C gives 0x14, so the
// value is kept; 0x18 & 0x1C gives 0x18, so the value is cleared.
constexpr WORD kQualityBadLastKnown = 0x14;

// Widened before the product: at 10,000 FILETIME units per millisecond, 500,000 ms makes
// 5,000,000,000, which no longer fits in 32 bits.
ULONGLONG Ms(DWORD milliseconds) { return static_cast<ULONGLONG>(milliseconds) * kFileTimeUnitsPerMs; }

FILETIME Now() {
  FILETIME now{};
  GetCurrentFileTime(&now);
  return now;
}

bool IsNull(const FILETIME& time) { return (time.dwLowDateTime | time.dwHighDateTime) == 0; }

// One item that is not good turns the whole result to S_FALSE. With a count of 0 the array is not
// read and the result is S_OK, which the keep-alive call relies on.
HRESULT MasterQuality(DWORD count, const WORD* qualities) {
  for (DWORD i = 0; i < count; ++i)
    if (!IsQualityGood(qualities[i])) return S_FALSE;
  return S_OK;
}

// Any code other than S_OK counts, even the success code S_FALSE. That is why SendReadComplete
// turns S_FALSE into S_OK before it gets here.
HRESULT MasterError(DWORD count, const HRESULT* errors) {
  for (DWORD i = 0; i < count; ++i)
    if (errors[i] != S_OK) return S_FALSE;
  return S_OK;
}

}  // namespace

COPCSubscription::SDelivery::~SDelivery() { Clear(); }

void COPCSubscription::SDelivery::Reserve(size_t count) {
  handles.reserve(count);
  values.reserve(count);
  qualities.reserve(count);
  timeStamps.reserve(count);
  errors.reserve(count);
}

// Adds one row across the five parallel arrays, so that the same index means the same item in
// each. The returned slot is an empty VARIANT for the caller to fill; a later Append may move the
// array, so the pointer must not be kept beyond that.
VARIANT* COPCSubscription::SDelivery::Append(DWORD handle, WORD quality, FILETIME timeStamp, HRESULT error) {
  handles.push_back(handle);
  VARIANT& value = values.emplace_back();
  VariantInit(&value);
  qualities.push_back(quality);
  timeStamps.push_back(timeStamp);
  errors.push_back(error);
  return &value;
}

// A VARIANT has no destructor, so strings and arrays in the values must be released by
// VariantClear before the vector drops them.
void COPCSubscription::SDelivery::Clear() {
  for (VARIANT& value : values) VariantClear(&value);
  handles.clear();
  values.clear();
  qualities.clear();
  timeStamps.clear();
  errors.clear();
}

HRESULT COPCSubscription::Create(IKeldaSubscription** subscription) {
  return CreateComObject<COPCSubscription>(subscription);
}

// Builds a subscription and ties it to its component, scanner and group in one step. The owner may
// be null, which leaves it without a group, but an owner that is no IKeldaDAGroup is refused. The
// output stays null on every failure after the pointer check, and the half-built object is
// released by its smart pointer.
HRESULT COPCSubscription::CreateBound(IKeldaComponent* component, IKeldaScanner* scanner, IUnknown* owner,
                                      IUnknown** subscription) {
  if (subscription == nullptr) return E_POINTER;
  *subscription = nullptr;
  CComPtr<IKeldaDAGroup> group;
  if (owner != nullptr && FAILED(owner->QueryInterface(IID_IKeldaDAGroup, reinterpret_cast<void**>(&group))))
    return E_NOINTERFACE;
  CComPtr<IKeldaSubscription> created;
  HRESULT hr = Create(&created);
  if (SUCCEEDED(hr)) hr = created->SetComponent(component);
  if (SUCCEEDED(hr)) hr = created->SetScanner(scanner);
  if (SUCCEEDED(hr)) hr = created->SetGroup(group);
  if (FAILED(hr)) return hr;
  return created->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(subscription));
}

COPCSubscription::COPCSubscription() {
  InitializeCriticalSection(&m_stateLock);
  InitializeCriticalSection(&m_itemLock);
  InitializeCriticalSection(&m_settingsLock);
  InitializeCriticalSection(&m_keepAliveLock);
  InitializeCriticalSection(&m_pendingLock);
  InitializeCriticalSection(&m_groupLock);
  ObjectCount(kObjectSubscriptionGroup).Raise();
}

COPCSubscription::~COPCSubscription() {
  DeleteCriticalSection(&m_groupLock);
  DeleteCriticalSection(&m_pendingLock);
  DeleteCriticalSection(&m_keepAliveLock);
  DeleteCriticalSection(&m_settingsLock);
  DeleteCriticalSection(&m_itemLock);
  DeleteCriticalSection(&m_stateLock);
  ObjectCount(kObjectSubscriptionGroup).Lower();
}

// Done here and not in the constructor because creating the holder can fail, and only this method
// can return the error.
HRESULT COPCSubscription::FinalConstruct() { return CSIDataAdviseHolder::CreateDataAdviseHolder(&m_adviseHolder); }

STDMETHODIMP COPCSubscription::SetComponent(IKeldaComponent* component) {
  CWriteLock lock(&m_stateLock);
  m_component = component;
  return S_OK;
}

CComPtr<IKeldaComponent> COPCSubscription::Component() {
  CReadLock lock(&m_stateLock);
  return m_component;
}

STDMETHODIMP COPCSubscription::SetScanner(IKeldaScanner* scanner) {
  CWriteLock lock(&m_stateLock);
  m_scanner = scanner;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetGroup(IKeldaDAGroup* group) {
  {
    // The group lock has its own scope so that it is not held while the state lock is taken below.
    CWriteLock lock(&m_groupLock);
    m_group = group;
  }
  if (group != nullptr) return S_OK;
  // Without its group the subscription delivers nothing more: its tasks go, so that none of them
  // keeps it (or calls the client) after the group was removed.
  CWriteLock lock(&m_stateLock);
  if (m_running) StopUpdates();
  CWriteLock keepAlive(&m_keepAliveLock);
  // Needed even when no updates were running: a keep-alive is armed on the active flag alone, so
  // an active subscription without items may have one.
  CancelKeepAlive();
  return S_OK;
}

// Takes effect at the next SetUpdateRate; the rate in use is not raised by it.
STDMETHODIMP COPCSubscription::SetMinUpdateRate(DWORD rate) {
  CWriteLock lock(&m_stateLock);
  m_minUpdateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetDefaultUpdateRate(DWORD rate) {
  CWriteLock lock(&m_stateLock);
  m_defaultUpdateRate = rate;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetUpdateMethod(DWORD method) {
  CWriteLock lock(&m_stateLock);
  m_updateMethod = method;
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetUpdateMethod(DWORD* method) {
  if (method == nullptr) return E_INVALIDARG;
  *method = m_updateMethod;
  return S_OK;
}

// A new length applies from the next ResetInitialUpdate on, but 0 ends a window that is already
// open, since IsInInitialDelay checks for it.
STDMETHODIMP COPCSubscription::SetInitialUpdateDelay(DWORD milliseconds) {
  CWriteLock lock(&m_stateLock);
  m_initialUpdateDelay = milliseconds;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetUpdateRate(DWORD requested) {
  CWriteLock lock(&m_stateLock);
  // Zero asks for the default rate, which is taken as it is. Other requests are raised to the
  // minimum: with a minimum of 100, a request for 50 becomes 100 and one for 250 stays.
  const DWORD rate = requested == 0 ? m_defaultUpdateRate : std::max(requested, m_minUpdateRate);
  if (rate == m_updateRate) return S_OK;
  m_updateRate = rate;
  // Items are registered with their tags only while the subscription is active, so otherwise there
  // is no registration whose rate could change.
  if (m_active) {
    CWriteLock items(&m_itemLock);
    for (IKeldaDAItem* item : m_items.Items()) {
      CComPtr<IKeldaTag> tag;
      if (SUCCEEDED(item->GetTag(&tag))) tag->ChangeClientItemRate(this, rate);
    }
  }
  if (m_running) RescheduleUpdates();
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_INVALIDARG;
  *rate = m_updateRate;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetActive(BOOL active) {
  const BOOL wanted = active ? TRUE : FALSE;
  {
    // This scope must end before UpdateActivation, which takes the state lock and then the item
    // lock. Keeping the item lock would reverse that order and could deadlock with SetUpdateRate.
    CWriteLock items(&m_itemLock);
    if (wanted == m_active) return S_OK;
    m_active = wanted;
    if (m_scanner) m_scanner->Pause();
    for (IKeldaDAItem* item : m_items.Items()) RegisterWithTag(item, wanted != FALSE);
    if (m_scanner) m_scanner->Resume();
  }
  return UpdateActivation();
}

STDMETHODIMP COPCSubscription::IsInactive() { return m_active ? S_FALSE : S_OK; }

STDMETHODIMP COPCSubscription::SetEnable(BOOL enable) {
  {
    CWriteLock lock(&m_stateLock);
    const BOOL wanted = enable ? TRUE : FALSE;
    if (wanted == m_enable) return S_OK;
    m_enable = wanted;
  }
  return UpdateActivation();
}

STDMETHODIMP COPCSubscription::GetEnable(BOOL* enable) {
  if (enable == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_stateLock);
  *enable = m_enable;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetPercentDeadband(FLOAT deadband) {
  m_percentDeadband.store(deadband, std::memory_order_relaxed);
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetPercentDeadband(FLOAT* deadband) {
  if (deadband == nullptr) return E_INVALIDARG;
  *deadband = m_percentDeadband.load(std::memory_order_relaxed);
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetClientGroupHandle(DWORD handle) {
  CWriteLock lock(&m_settingsLock);
  m_clientGroupHandle = handle;
  return S_OK;
}

STDMETHODIMP COPCSubscription::GetClientGroupHandle(DWORD* handle) {
  if (handle == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_settingsLock);
  *handle = m_clientGroupHandle;
  return S_OK;
}

STDMETHODIMP COPCSubscription::SetBackgroundClient() {
  CWriteLock lock(&m_stateLock);
  m_foreground = 0;
  m_background = 1;
  return S_OK;
}

STDMETHODIMP COPCSubscription::IsForegroundClient() {
  return m_foreground != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP COPCSubscription::IsBackgroundClient() {
  return m_background != 0 ? S_OK : S_FALSE;
}

// --- item set and activation ---

STDMETHODIMP COPCSubscription::LockItems() {
  // The lock stays held on return. UnlockItems must follow on the same thread, since a critical
  // section belongs to the thread that entered it. AddItem and RemoveItem can be called in between
  // because that thread may enter again.
  EnterCriticalSection(&m_itemLock);
  if (m_scanner) m_scanner->Pause();
  return S_OK;
}

STDMETHODIMP COPCSubscription::UnlockItems() {
  if (m_scanner) m_scanner->Resume();
  // Read and reset while the item lock is still held, so that a change made by the next holder is
  // not lost.
  const bool membershipChanged = m_membershipChanged;
  m_membershipChanged = false;
  // Left before UpdateActivation, which needs the state lock first and the item lock second.
  LeaveCriticalSection(&m_itemLock);
  {
    CWriteLock lock(&m_settingsLock);
    m_dataAvailable = 0;
  }
  return membershipChanged ? UpdateActivation() : S_OK;
}

STDMETHODIMP COPCSubscription::AddItem(IKeldaDAItem* item) {
  if (item == nullptr) return E_INVALIDARG;
  const HRESULT inactive = item->IsInactive();
  if (FAILED(inactive)) return inactive;
  // IsInactive answers S_OK for an inactive item, so S_OK is the case to refuse here.
  if (inactive == S_OK) return E_INVALIDARG;
  CWriteLock items(&m_itemLock);
  const HRESULT inserted = m_items.Insert(item);
  // A success code other than S_OK means the item was not inserted either, and is reported to the
  // caller as an invalid argument.
  if (inserted != S_OK) return SUCCEEDED(inserted) ? E_INVALIDARG : inserted;
  // Only the step from no item to one, or back to none in RemoveItem, can change whether updates
  // should run. The flag is acted on in UnlockItems, so one UpdateActivation covers a whole batch
  // of edits.
  if (m_items.size() == 1) m_membershipChanged = true;
  if (m_active) RegisterWithTag(item, true);
  return S_OK;
}

STDMETHODIMP COPCSubscription::ReserveItems(DWORD count) {
  CWriteLock items(&m_itemLock);
  m_items.Reserve(count);
  return S_OK;
}

STDMETHODIMP COPCSubscription::RemoveItem(IKeldaDAItem* item) {
  CWriteLock items(&m_itemLock);
  if (!m_items.Erase(item)) return E_INVALIDARG;
  if (m_items.empty()) m_membershipChanged = true;
  if (m_active) RegisterWithTag(item, false);
  // Once the tag has let go of the item, no push of it is under way any more.
  DropPendingChange(item);
  return S_OK;
}

// Adds or removes the item at its tag under the item's cache key. Both directions pass the same
// three arguments, so a removal names the same registration as the earlier add.
HRESULT COPCSubscription::RegisterWithTag(IKeldaDAItem* item, bool registration) {
  CComPtr<IKeldaTag> tag;
  HRESULT hr = item->GetTag(&tag);
  if (FAILED(hr)) return hr;
  DWORD key = 0;
  hr = item->GetCacheKey(&key);
  if (FAILED(hr)) return hr;
  return registration ? tag->AddClientItem(this, key, item) : tag->RemoveClientItem(this, key, item);
}

// Takes a reference on each item while the lock is held, so that the caller can go on using the
// items after it is released, even if they are removed meanwhile.
std::vector<CComPtr<IKeldaDAItem>> COPCSubscription::Members() {
  CReadLock items(&m_itemLock);
  const std::vector<IKeldaDAItem*>& members = m_items.Items();
  return {members.begin(), members.end()};
}

// Compares what should be (active, enabled, at least one item) with what is, and starts or stops
// the updates on a difference. Without a difference a running task only gets its due time worked
// out again. Callers must not hold the item lock.
HRESULT COPCSubscription::UpdateActivation() {
  CWriteLock lock(&m_stateLock);
  bool wanted = false;
  {
    CReadLock items(&m_itemLock);
    wanted = m_active && m_enable && !m_items.empty();
  }
  if (wanted == m_running) {
    if (m_running) RescheduleUpdates();
    return S_OK;
  }
  if (wanted) return StartUpdates();
  StopUpdates();
  return S_OK;
}

// Expects the state lock to be held. Nothing is changed if the task cannot be added, so a later
// UpdateActivation tries again.
HRESULT COPCSubscription::StartUpdates() {
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  DWORD handle = 0;
  if (scheduler == nullptr ||
      !scheduler->AddTimedCallback(&UpdateTaskCallback, this, nullptr, m_updateRate, &handle,
                                   static_cast<IKeldaSubscription*>(this)))
    return E_FAIL;
  m_updateTask = handle;
  m_running = true;
  // A new number for each start lets OnUpdateTick notice that the run it began in has ended, even
  // if updates are running again.
  ++m_run;
  ResetInitialUpdate();
  CWriteLock keepAlive(&m_keepAliveLock);
  // A keep-alive set while the subscription was inactive has no task yet, so it is armed now. One
  // that is still pending is left alone, so there are not two.
  if (m_keepAlive != 0 && m_keepAliveTask == 0)
    ScheduleKeepAlive(FileTimeFromValue(GetCurrentFileTimeValue() + Ms(m_keepAlive)));
  return S_OK;
}

// Expects the state lock to be held. Removes both tasks; the keep-alive period itself is kept, so
// that StartUpdates can arm it again.
void COPCSubscription::StopUpdates() {
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  if (scheduler != nullptr && m_updateTask != 0) scheduler->RemoveTask(m_updateTask);
  m_updateTask = 0;
  m_running = false;
  // Comes after m_running is cleared, which makes PushChange turn new changes away, so that old
  // values are not sent after the next start.
  if (m_updateMethod == kUpdateMethodPending) ClearPendingChanges();
  CWriteLock keepAlive(&m_keepAliveLock);
  if (m_keepAliveTask != 0) CancelKeepAlive();
}

// Counts the next due time from the last delivery, not from now. If the rate drops from 5000 to
// 1000 ms two seconds after a delivery, the due time is already one second past.
void COPCSubscription::RescheduleUpdates() {
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  if (scheduler == nullptr || m_updateTask == 0) return;
  const FILETIME due = FileTimeFromValue(FileTimeValue(m_lastUpdateTime) + Ms(m_updateRate));
  scheduler->ChangeTask(m_updateTask, &due, m_updateRate);
}

// Makes the next tick send all items again, and opens the waiting window anew if a delay is set.
// Expects the state lock to be held.
void COPCSubscription::ResetInitialUpdate() {
  m_initialUpdateDone = false;
  if (m_initialUpdateDelay != 0) {
    m_inDelay = TRUE;
    m_delayEnd = FileTimeFromValue(GetCurrentFileTimeValue() + Ms(m_initialUpdateDelay));
  } else {
    m_inDelay = FALSE;
    m_delayEnd = FILETIME{};
  }
}

bool COPCSubscription::IsInInitialDelay() {
  return m_inDelay && m_initialUpdateDelay != 0 && !IsNull(m_delayEnd) &&
         GetCurrentFileTimeValue() < FileTimeValue(m_delayEnd);
}

// Replaces the update task by one due in 100 ms that keeps the normal period. As each failed
// attempt comes through here again, a group with a rate of 5000 ms tries about every 100 ms until
// its initial update is out. Expects the state lock to be held.
void COPCSubscription::RearmUpdateTask() {
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  if (scheduler == nullptr || m_updateTask == 0) return;
  // The running task is not interrupted: it ends after this run.
  scheduler->RemoveTask(m_updateTask);
  m_updateTask = 0;
  const FILETIME due = FileTimeFromValue(GetCurrentFileTimeValue() + Ms(kInitialRetryMs));
  DWORD handle = 0;
  if (scheduler->AddTimedCallback(&UpdateTaskCallback, this, &due, m_updateRate, &handle,
                                  static_cast<IKeldaSubscription*>(this)))
    m_updateTask = handle;
}

DWORD COPCSubscription::UpdateTaskCallback(void* context) {
  static_cast<COPCSubscription*>(context)->OnUpdateTick();
  return 0;
}

// Decides under the state lock what this tick has to do, then does it without the lock, because
// the client is called and may call back into the subscription.
void COPCSubscription::OnUpdateTick() {
  bool deliver = false;
  DWORD method = 0;
  bool initialDone = false;
  BOOL inDelay = FALSE;
  DWORD run = 0;
  {
    CWriteLock lock(&m_stateLock);
    // HasNoCallback returns S_OK when a sink is connected, so this asks for at least one receiver
    // of either kind.
    deliver = m_active && m_enable && (HasNoCallback() == S_OK || HasAdvise());
    if (!deliver) {
      // Looks again soon, so that a receiver that connects to a slow group is noticed in about 100
      // ms and not after a full period.
      if (m_active && m_enable && m_updateTask != 0 && m_updateRate > kInitialRetryMs) RearmUpdateTask();
      // With nobody to receive, the initial update is owed again, so the first receiver to connect
      // gets all items and not just later changes.
      ResetInitialUpdate();
      return;
    }
    method = m_updateMethod;
    run = m_run;
    initialDone = m_initialUpdateDone;
    if (!initialDone && m_inDelay) m_inDelay = IsInInitialDelay() ? TRUE : FALSE;
    inDelay = m_inDelay;
  }
  // Once the initial update is out, only changes are sent. The result is not used, as a pass
  // without changes is normal and needs no early retry.
  if (initialDone) {
    if (method == kUpdateMethodChanges)
      UpdatePass(FALSE, FALSE);
    else if (method == kUpdateMethodPending)
      PendingChangePass();
    return;
  }
  const DWORD result = UpdatePass(TRUE, inDelay);
  CWriteLock lock(&m_stateLock);
  // A stop and start meanwhile (the client may do both from inside the callback) began a new run,
  // which owes its own initial update.
  if (!m_running || m_run != run) return;
  if (result == 0) {
    m_initialUpdateDone = true;
  } else if (m_updateRate > kInitialRetryMs) {
    RearmUpdateTask();
  }
}

// Collects either all items or only the changed ones and sends them. Returns 0 when a delivery
// went out, and 1 when there was nothing to send, the initial update is being held back or sending
// failed; OnUpdateTick retries an initial update on 1.
DWORD COPCSubscription::UpdatePass(BOOL all, BOOL inDelay) {
  // The full update covers what was pushed so far. Cleared before the items are read, so that a
  // change pushed during the reading stays for the next pass.
  if (m_updateMethod == kUpdateMethodPending && all) ClearPendingChanges();
  SDelivery delivery;
  {
    CReadLock items(&m_itemLock);
    for (IKeldaDAItem* item : m_items.Items()) {
      DWORD handle = 0;
      // Ownership of the contents passes to the delivery by the plain struct copy at the end of
      // the loop, so this local must not be cleared after that. Only the early return below has to
      // clear it.
      VARIANT value;
      VariantInit(&value);
      WORD quality = 0;
      FILETIME timeStamp{};
      HRESULT error = S_OK;
      if (item->TakeChange(all, &handle, &value, &quality, &timeStamp, &error) != S_OK) continue;
      // Before every item has a good value, the initial update is held back while the window lasts.
      if (inDelay && (FAILED(error) || !IsQualityGood(quality))) {
        VariantClear(&value);
        return 1;
      }
      // One allocation per array once there is something to send, not a growth by steps.
      if (delivery.Count() == 0) delivery.Reserve(m_items.size());
      *delivery.Append(handle, quality, timeStamp, error) = value;
    }
  }
  if (delivery.Count() == 0) return 1;
  return SendDataChange(delivery) == S_OK ? 0 : 1;
}

// Sends the changes gathered by PushChange, at most one for each item. The map is swapped out
// under the lock, so items can go on pushing into an empty one while this pass works.
DWORD COPCSubscription::PendingChangePass() {
  // Emptied after the locks: it holds the items.
  std::map<IKeldaDAItem*, SPendingChange> pending;
  // Under the item lock, a change goes out only while its item is a member, with the client handle
  // the item has now.
  std::vector<std::pair<DWORD, SPendingChange*>> changes;
  {
    CReadLock items(&m_itemLock);
    {
      CWriteLock lock(&m_pendingLock);
      pending.swap(m_pending);
    }
    for (auto& [item, change] : pending) {
      DWORD handle = 0;
      if (m_items.Contains(item) && SUCCEEDED(item->GetClientHandle(&handle))) changes.emplace_back(handle, &change);
    }
  }
  if (changes.empty()) return 1;
  // Orders the rows by client handle, because the map is ordered by item address. Items that share
  // a handle keep their relative order.
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  SDelivery delivery;
  delivery.Reserve(changes.size());
  // Detach moves the value into the delivery without a copy; the delivery frees it from then on.
  // The pointers into the pending map stay valid, as that map is local and no longer changed.
  for (auto& [handle, change] : changes)
    change->value.Detach(delivery.Append(handle, change->quality, change->timeStamp, change->error));
  {
    CWriteLock lock(&m_settingsLock);
    m_dataAvailable = 1;
  }
  SendStreamDataChange();
  CallOnDataChange(0, delivery.Count(), delivery.handles.data(), delivery.values.data(), delivery.qualities.data(),
                   delivery.timeStamps.data(), delivery.errors.data());
  NoteDelivery(Now(), true);
  return 0;
}

void COPCSubscription::ClearPendingChanges() {
  // The held items are let go after the lock.
  std::map<IKeldaDAItem*, SPendingChange> cleared;
  CWriteLock lock(&m_pendingLock);
  cleared.swap(m_pending);
}

void COPCSubscription::DropPendingChange(IKeldaDAItem* item) {
  CWriteLock lock(&m_pendingLock);
  m_pending.erase(item);
}

// Keeps the newest change of each item until the next tick. Returns S_FALSE without storing
// anything while no updates run, and S_OK without storing when the update method is not the
// pending one.
STDMETHODIMP COPCSubscription::PushChange(IKeldaDAItem* item, FILETIME timeStamp, WORD quality, HRESULT error,
                                          const VARIANT* value) {
  if (m_updateMethod != kUpdateMethodPending) return S_OK;
  if (item == nullptr) return E_INVALIDARG;
  if (!m_running) return S_FALSE;
  // A failed item carries quality 0 and an empty value, whatever the caller passed. The value is
  // copied before the lock is taken, which keeps the lock short.
  SPendingChange change{item, timeStamp, FAILED(error) ? WORD{0} : quality, error, CComVariant()};
  if (SUCCEEDED(error) && value != nullptr) {
    const HRESULT hr = VariantCopy(&change.value, value);
    if (FAILED(hr)) return hr;
  }
  CWriteLock lock(&m_pendingLock);
  // Replaces an earlier change of the same item: if 1, 2 and 3 are pushed between two ticks, only
  // 3 is sent.
  m_pending.insert_or_assign(item, std::move(change));
  return S_OK;
}

FILETIME COPCSubscription::GetLastUpdateTime() {
  CReadLock lock(&m_stateLock);
  return m_lastUpdateTime;
}

// --- sending ---

HRESULT COPCSubscription::SendDataChange(const SDelivery& delivery) {
  {
    CWriteLock lock(&m_settingsLock);
    m_dataAvailable = 1;
  }
  // Stream receivers come first, and a failure there ends the delivery before the sinks are called
  // or the time is noted.
  HRESULT hr = SendStreamDataChange();
  if (FAILED(hr)) return hr;
  auto& arrays = const_cast<SDelivery&>(delivery);
  hr = CallOnDataChange(0, arrays.Count(), arrays.handles.data(), arrays.values.data(), arrays.qualities.data(),
                        arrays.timeStamps.data(), arrays.errors.data());
  if (FAILED(hr)) return hr;
  // A sink that failed is not retried: the data counts as delivered.
  NoteDelivery(Now(), true);
  return S_OK;
}

// Makes one call on every connected sink. Returns S_OK if all succeeded and S_FALSE if there is no
// sink or one of them failed; a failing sink does not keep the others from being called.
template <class Call>
HRESULT COPCSubscription::CallSinks(DWORD counterId, LPCWSTR traceName, Call&& call) {
  // A list of its own, so that dropping a sink inside the loop does not disturb the iteration.
  const std::vector<CComConnection> sinks = GetConnections();
  DWORD groupHandle = 0;
  const HRESULT hr = GetClientGroupHandle(&groupHandle);
  if (FAILED(hr)) return hr;
  const CComPtr<IKeldaComponent> component = Component();
  HRESULT result = sinks.empty() ? S_FALSE : S_OK;
  for (const CComConnection& connection : sinks) {
    // The point keeps every sink as its IOPCDataCallback.
    auto* sink = static_cast<IOPCDataCallback*>(connection.pUnk.p);
    const HRESULT called = CallClient(component, counterId, traceName, [&] { return call(sink, groupHandle); });
    if (FAILED(called)) result = S_FALSE;
    // A sink whose client is gone is dropped: every later callback would wait on it again in vain,
    // holding up the sinks after it.
    if (IsClientGone(called))
      IConnectionPointImpl<COPCSubscription, &IOPCDataCallback::kIid>::GetConnectionPoint()->Unadvise(
          connection.dwCookie);
  }
  return result;
}

// The way of every data change to the sinks: periodic updates, refreshes and keep-alives. It does
// not note the delivery time, so a refresh does not put off the next keep-alive.
HRESULT COPCSubscription::CallOnDataChange(DWORD transactionID, DWORD count, DWORD* handles, VARIANT* values,
                                           WORD* qualities, FILETIME* timeStamps, HRESULT* errors) {
  const HRESULT quality = MasterQuality(count, qualities);
  const HRESULT error = MasterError(count, errors);
  return CallSinks(kCountOnDataChange, L"IOPCDataCallback::OnDataChange", [&](IOPCDataCallback* sink, DWORD group) {
    const CComPtr<IKeldaComponent> component = Component();
    // Runs once for each sink, so 10 items sent to 2 sinks are added as 20.
    if (component) component->AddToCounter(kCounterDataChangeItems, static_cast<LONG>(count));
    return sink->OnDataChange(transactionID, group, quality, error, count, handles, values, qualities, timeStamps,
                              errors);
  });
}

// The result reads contrary to the name: S_OK means that at least one sink is connected, S_FALSE
// that there is none. OnUpdateTick depends on this.
STDMETHODIMP COPCSubscription::HasNoCallback() { return GetConnections().empty() ? S_FALSE : S_OK; }

// Takes timestamps, qualities and values in the reverse order of SendReadCompleteMaxAge, which it
// forwards to.
STDMETHODIMP COPCSubscription::SendReadComplete(DWORD transactionID, DWORD count, DWORD* handles,
                                                FILETIME* timeStamps, WORD* qualities, VARIANT* values,
                                                HRESULT* errors) {
  // Changes the caller's array in place. Without this, one S_FALSE would make the master error
  // S_FALSE although no item failed.
  for (DWORD i = 0; i < count; ++i)
    if (errors[i] == S_FALSE) errors[i] = S_OK;
  return SendReadCompleteMaxAge(transactionID, count, handles, values, qualities, timeStamps, errors);
}

STDMETHODIMP COPCSubscription::SendReadCompleteMaxAge(DWORD transactionID, DWORD count, DWORD* handles,
                                                      VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                                                      HRESULT* errors) {
  const HRESULT quality = MasterQuality(count, qualities);
  const HRESULT error = MasterError(count, errors);
  return CallSinks(kCountOnReadComplete, L"IOPCDataCallback::OnReadComplete",
                   [&](IOPCDataCallback* sink, DWORD group) {
                     return sink->OnReadComplete(transactionID, group, quality, error, count, handles, values,
                                                 qualities, timeStamps, errors);
                   });
}

STDMETHODIMP COPCSubscription::SendWriteComplete(DWORD transactionID, DWORD count, DWORD* handles,
                                                 HRESULT* errors) {
  const HRESULT error = MasterError(count, errors);
  return CallSinks(kCountOnWriteComplete, L"IOPCDataCallback::OnWriteComplete",
                   [&](IOPCDataCallback* sink, DWORD group) {
                     return sink->OnWriteComplete(transactionID, group, error, count, handles, errors);
                   });
}

STDMETHODIMP COPCSubscription::SendWriteCompleteVQT(DWORD transactionID, DWORD count, DWORD* handles,
                                                    HRESULT* errors) {
  return SendWriteComplete(transactionID, count, handles, errors);
}

STDMETHODIMP COPCSubscription::SendCancelComplete(DWORD transactionID) {
  return CallSinks(kCountOnCancelComplete, L"IOPCDataCallback::OnCancelComplete",
                   [&](IOPCDataCallback* sink, DWORD group) { return sink->OnCancelComplete(transactionID, group); });
}

STDMETHODIMP COPCSubscription::SendRefreshData(DWORD transactionID, DWORD count, DWORD* handles, VARIANT* values,
                                               WORD* qualities, FILETIME* timeStamps, HRESULT* errors) {
  return CallOnDataChange(transactionID, count, handles, values, qualities, timeStamps, errors);
}

// A read that returns S_FALSE is still sent, with the failed items marked by their own error; only
// a failure code stops the refresh.
STDMETHODIMP COPCSubscription::Refresh(DWORD transactionID, DWORD source) {
  SDelivery delivery;
  const HRESULT hr = ReadAll(source, &delivery);
  if (FAILED(hr)) return hr;
  return CallOnDataChange(transactionID, delivery.Count(), delivery.handles.data(), delivery.values.data(),
                          delivery.qualities.data(), delivery.timeStamps.data(), delivery.errors.data());
}

// Unlike Refresh, a failed read is reported to the connection too, through the result passed along
// with the items. The item arrays belong to the local delivery, so they are valid only for the
// length of the call.
STDMETHODIMP COPCSubscription::RefreshToConnection(DWORD connection, DWORD source, DWORD transactionID) {
  SDelivery delivery;
  const HRESULT hr = ReadAll(source, &delivery);
  const SStreamItems items{delivery.Count(),           delivery.handles.data(), delivery.timeStamps.data(),
                           delivery.qualities.data(), delivery.values.data(),  delivery.errors.data()};
  return SendStreamToConnection(connection, 0, transactionID, hr, &items);
}

HRESULT COPCSubscription::ReadAll(DWORD source, SDelivery* delivery) {
  if (source == OPC_DS_CACHE) return ReadAllFromCache(delivery);
  if (source == OPC_DS_DEVICE) return ReadAllFromDevice(delivery);
  return E_INVALIDARG;
}

// Adds one row for each member, even one that cannot be read: its error then holds the reason and
// the result becomes S_FALSE.
HRESULT COPCSubscription::ReadAllFromCache(SDelivery* delivery) {
  HRESULT result = S_OK;
  CReadLock items(&m_itemLock);
  for (IKeldaDAItem* item : m_items.Items()) {
    DWORD handle = 0;
    HRESULT hr = item->GetClientHandle(&handle);
    VARIANT* value = delivery->Append(handle, 0, FILETIME{}, S_OK);
    const size_t last = delivery->Count() - 1;
    if (SUCCEEDED(hr))
      hr = item->ReadVQT(value, &delivery->qualities[last], &delivery->timeStamps[last], &delivery->errors[last]);
    if (FAILED(hr)) {
      delivery->errors[last] = hr;
      result = S_FALSE;
      continue;
    }
    const WORD quality = delivery->qualities[last];
    if (IsQualityBad(quality) && (quality & kQualityBadLastKnownMask) != kQualityBadLastKnown) VariantClear(value);
    if (delivery->errors[last] == S_FALSE) delivery->errors[last] = S_OK;
  }
  return result;
}

// Reads through the scanner, working on copies of the scanner, group and member pointers, so that
// none of the locks taken here is held during the read.
HRESULT COPCSubscription::ReadAllFromDevice(SDelivery* delivery) {
  CComPtr<IKeldaScanner> scanner;
  {
    CReadLock lock(&m_stateLock);
    scanner = m_scanner;
  }
  CComPtr<IKeldaDAGroup> group;
  {
    CReadLock lock(&m_groupLock);
    group = m_group;
  }
  if (!scanner) return E_FAIL;
  // Holds the references that keep the bare pointers in the items array valid until ExecuteRead
  // returns.
  std::vector<CComPtr<IKeldaDAItem>> members = Members();
  std::vector<DWORD> serverHandles;
  std::vector<IKeldaItem*> items;
  for (const CComPtr<IKeldaDAItem>& member : members) {
    DWORD handle = 0;
    member->GetServerHandle(&handle);
    serverHandles.push_back(handle);
    items.push_back(member.p);
    // Blank rows only make the arrays long enough; ExecuteRead gets pointers to them to fill,
    // client handles included.
    delivery->Append(0, 0, FILETIME{}, S_OK);
  }
  const HRESULT hr = scanner->ExecuteRead(group, delivery->Count(), serverHandles.data(), items.data(),
                                          delivery->handles.data(), delivery->timeStamps.data(),
                                          delivery->qualities.data(), delivery->values.data(),
                                          delivery->errors.data());
  // Drops the blank rows, so that a caller who goes on after a failure sees a count of 0.
  if (FAILED(hr)) delivery->Clear();
  return hr;
}

// Records the time from which RescheduleUpdates and OnKeepAlive count. The group is told only of
// real data changes, not of keep-alives. The two locks are taken one after the other and do not
// nest.
void COPCSubscription::NoteDelivery(FILETIME time, bool dataChange) {
  {
    CWriteLock lock(&m_stateLock);
    m_lastUpdateTime = time;
  }
  if (!dataChange) return;
  // The group lock keeps the group from going while it is told. The group takes its state lock for
  // the note; it never holds that lock while it sets or clears this subscription's group.
  CReadLock lock(&m_groupLock);
  if (m_group != nullptr) m_group->NoteDataChangeTime(time);
}

STDMETHODIMP COPCSubscription::Disconnect() {
  // Stops the updates first, so that the update task does not go on running while the sinks are
  // being cut off.
  SetEnable(FALSE);
  HRESULT result = S_OK;
  for (const CComConnection& connection : GetConnections()) {
    if (FAILED(CoDisconnectObject(connection.pUnk, 0))) result = S_FALSE;
    // A sink that was cut off is connected no more.
    GetConnectionPoint()->Unadvise(connection.dwCookie);
  }
  return result;
}

// --- keep-alive ---

STDMETHODIMP COPCSubscription::SetKeepAlive(DWORD requested, DWORD* revised) {
  if (revised == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_keepAliveLock);
  if (requested == m_keepAlive) {
    *revised = requested;
    return S_OK;
  }
  const DWORD previous = m_keepAlive;
  // A period of 1 ms is raised to 2, and the caller learns of it through the revised value and
  // OPC_S_UNSUPPORTEDRATE. Zero turns the keep-alive off.
  m_keepAlive = requested == 1 ? 2 : requested;
  *revised = m_keepAlive;
  const FILETIME due = FileTimeFromValue(GetCurrentFileTimeValue() + Ms(m_keepAlive));
  HRESULT hr = S_OK;
  // The period can be set while no task exists, for instance if it was set while inactive. Then a
  // task has to be added, as there is none to change.
  if (m_keepAlive == 0)
    CancelKeepAlive();
  else if (previous == 0 || m_keepAliveTask == 0)
    hr = ScheduleKeepAlive(due);
  else
    hr = RescheduleKeepAlive(due);
  if (FAILED(hr)) return hr;
  return m_keepAlive != requested ? OPC_S_UNSUPPORTEDRATE : S_OK;
}

STDMETHODIMP COPCSubscription::GetKeepAlive(DWORD* keepAlive) {
  if (keepAlive == nullptr) return E_INVALIDARG;
  CReadLock lock(&m_keepAliveLock);
  *keepAlive = m_keepAlive;
  return S_OK;
}

// Adds a task with period 0, as OnKeepAlive arms each following run itself. While inactive it
// returns S_OK without a task and leaves the arming to StartUpdates. Expects the keep-alive lock
// to be held.
HRESULT COPCSubscription::ScheduleKeepAlive(const FILETIME& due) {
  if (!m_active) return S_OK;
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  DWORD handle = 0;
  if (scheduler == nullptr ||
      !scheduler->AddTimedCallback(&KeepAliveTaskCallback, this, &due, 0, &handle,
                                   static_cast<IKeldaSubscription*>(this)))
    return E_FAIL;
  m_keepAliveTask = handle;
  return S_OK;
}

HRESULT COPCSubscription::RescheduleKeepAlive(const FILETIME& due) {
  if (!m_active) return S_OK;
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  return scheduler != nullptr && scheduler->ChangeTask(m_keepAliveTask, &due, 0) ? S_OK : E_FAIL;
}

void COPCSubscription::CancelKeepAlive() {
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  if (scheduler != nullptr && m_keepAliveTask != 0) scheduler->RemoveTask(m_keepAliveTask);
  m_keepAliveTask = 0;
}

DWORD COPCSubscription::KeepAliveTaskCallback(void* context) {
  static_cast<COPCSubscription*>(context)->OnKeepAlive();
  return 0;
}

// Sends an empty data change if nothing was delivered for a whole keep-alive period, and otherwise
// waits for the rest of it.
void COPCSubscription::OnKeepAlive() {
  // Read before the current time, since a delivery in between could otherwise make the unsigned
  // difference below wrap to a huge number. It is also read before the keep-alive lock is taken,
  // because the state lock comes first elsewhere.
  const ULONGLONG last = FileTimeValue(GetLastUpdateTime());
  const ULONGLONG now = GetCurrentFileTimeValue();
  {
    CWriteLock lock(&m_keepAliveLock);
    // This run ends here; a lapse (inactive, or the keep-alive turned off) leaves no handle behind,
    // so that a later SetKeepAlive or StartUpdates arms it again.
    m_keepAliveTask = 0;
    if (m_keepAlive == 0) return;
    // With a period of 5000 ms and a delivery 2000 ms ago, the task is armed again for 3000 ms
    // from now and nothing is sent.
    if (now - last < Ms(m_keepAlive)) {
      ScheduleKeepAlive(FileTimeFromValue(last + Ms(m_keepAlive)));
      return;
    }
    // Armed before the client is called, so that a slow sink does not push back the next run.
    ScheduleKeepAlive(FileTimeFromValue(now + Ms(m_keepAlive)));
  }
  // A zero-length data change; the arrays are never read but must not be null across processes.
  DWORD handle = 0;
  VARIANT value;
  VariantInit(&value);
  WORD quality = 0;
  FILETIME timeStamp{};
  HRESULT error = S_OK;
  CallOnDataChange(0, 0, &handle, &value, &quality, &timeStamp, &error);
  // Moves the last update time to the start of this run, so that the next run finds a full period
  // passed unless a delivery came in between.
  NoteDelivery(FileTimeFromValue(now), false);
}
