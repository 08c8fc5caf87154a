/*
 * Carries an asynchronous OPC DA call from its setup to a scheduler worker, and its result to the
 * client's callback or data stream. Setup has an order: SetGroup comes before SetItems, which
 * looks the handles up in the group; SetMaxAges and SetVQTs follow the indexes SetItems stored;
 * Register must precede Schedule. The worker enters through Run, which claims the request, calls
 * the kind's Execute and lets go of the group, subscription and scanner; Withdraw does that
 * cleanup instead when it claims the request first. The per-item arrays are parallel: slot k of
 * each belongs to the k-th accepted item, so they must change together.
 */
#include "runtime/da/OPCAsyncRequest.h"

#include <algorithm>
#include <utility>

#include "platform/automation/oleauto.h"
#include "platform/com/objbase.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/values/VariantUtils.h"
#include "runtime/core/util/WriteLock.h"
#include "runtime/da/ClientArray.h"
#include "runtime/da/ClipboardFormats.h"
#include "runtime/da/IKeldaStreamSender.h"
#include "runtime/da/ServerHandleTable.h"

COPCAsyncRequest::COPCAsyncRequest() {
  InitializeCriticalSection(&m_lock);
  ObjectCount(kObjectAsyncRequest).Raise();
}

COPCAsyncRequest::~COPCAsyncRequest() {
  // Unregister leaves the target alone, so it is held until here. It is released by hand while the
  // lock still exists; as a member it would go only after DeleteCriticalSection.
  m_target.Release();
  DeleteCriticalSection(&m_lock);
  ObjectCount(kObjectAsyncRequest).Lower();
}

// Unregister comes first and takes the lock itself, so the references it drops are released with
// the lock free. A request that was set up but never queued lets go of its group here too.
void COPCAsyncRequest::FinalRelease() {
  Unregister();
  CWriteLock lock(&m_lock);
  FreeArrays();
}

void COPCAsyncRequest::FreeArrays() {
  // A VARIANT has no destructor: clearing the vector alone would leak the strings and arrays the
  // values own.
  for (VARIANT& value : m_values) VariantClear(&value);
  m_items.clear();
  m_requestIndexes.clear();
  m_clientHandles.clear();
  m_serverHandles.clear();
  m_timeStamps.clear();
  m_qualities.clear();
  m_values.clear();
  m_errors.clear();
}

// Plain pointers without references of their own: m_items keeps the items alive, so the result is
// good only while m_items stays unchanged.
std::vector<IKeldaItem*> COPCAsyncRequest::ItemPointers() const { return {m_items.begin(), m_items.end()}; }

std::vector<IKeldaDAItem*> COPCAsyncRequest::DAItemPointers() const { return {m_items.begin(), m_items.end()}; }

void COPCAsyncRequest::FailAll(HRESULT error) { m_errors.assign(m_items.size(), error); }

// Compacts the parallel arrays in place and needs one flag per item. With keep = {true, false,
// true}, slot 1 is cleared, slot 2 moves into slot 1 and the arrays shrink to 2. The old slot 2
// still holds the same VARIANT bits, but resize drops it without VariantClear, so the value is not
// freed twice.
void COPCAsyncRequest::KeepItems(const std::vector<bool>& keep) {
  size_t kept = 0;
  for (size_t k = 0; k < m_items.size(); ++k) {
    if (!keep[k]) {
      VariantClear(&m_values[k]);
      continue;
    }
    m_items[kept] = m_items[k];
    m_requestIndexes[kept] = m_requestIndexes[k];
    m_clientHandles[kept] = m_clientHandles[k];
    m_serverHandles[kept] = m_serverHandles[k];
    m_timeStamps[kept] = m_timeStamps[k];
    m_qualities[kept] = m_qualities[k];
    m_values[kept] = m_values[k];  // moved: the value's owner is its new slot
    m_errors[kept] = m_errors[k];
    ++kept;
  }
  m_items.resize(kept);
  m_requestIndexes.resize(kept);
  m_clientHandles.resize(kept);
  m_serverHandles.resize(kept);
  m_timeStamps.resize(kept);
  m_qualities.resize(kept);
  m_values.resize(kept);
  m_errors.resize(kept);
}

// With this default SetConnection ends in CONNECT_E_NOCONNECTION, so a kind must override it to be
// bound to a stream connection.
bool COPCAsyncRequest::AcceptsFormat(CLIPFORMAT) const { return false; }

STDMETHODIMP COPCAsyncRequest::SetConnection(DWORD connection) {
  CComPtr<IKeldaSubscription> subscription;
  {
    CWriteLock lock(&m_lock);
    // Only the reference is taken under the lock. It keeps the subscription alive for the call
    // below even if Unregister empties the member meanwhile.
    subscription = m_subscription;
  }
  // The query gives null both for a subscription without this interface and for no subscription at
  // all, that is, before SetGroup.
  CComQIPtr<IKeldaStreamSender> sender(subscription);
  if (!sender) return E_UNEXPECTED;
  STATDATA advise{};
  const HRESULT hr = sender->GetAdviseFormat(connection, &advise);
  if (FAILED(hr)) return hr;
  const CLIPFORMAT format = advise.formatetc.cfFormat;
  // Only the clipboard format is wanted from the advise. Its sink reference and target device are
  // given back before the format is judged, so that a refusal does not leak them.
  advise.pAdvSink->Release();
  CoTaskMemFree(advise.formatetc.ptd);
  if (!AcceptsFormat(format)) return CONNECT_E_NOCONNECTION;
  CWriteLock lock(&m_lock);
  m_connection = connection;
  return S_OK;
}

// The stream items point into the request's own arrays and copy nothing: they hold only until an
// array is resized or the request goes.
SStreamItems COPCAsyncRequest::AcceptedItems() {
  return {static_cast<DWORD>(m_items.size()), m_clientHandles.data(), m_timeStamps.data(),
          m_qualities.data(),                 m_values.data(),        m_errors.data()};
}

HRESULT COPCAsyncRequest::SendStream(HRESULT status, const SStreamItems& items) {
  CComQIPtr<IKeldaStreamSender> sender(m_subscription);
  if (!sender) return E_UNEXPECTED;
  return sender->SendStreamToConnection(m_connection, 0, m_transactionID, status, &items);
}

HRESULT COPCAsyncRequest::SendRefreshFailure(HRESULT error) {
  DWORD count = 0;
  DWORD* active = nullptr;
  m_group->GetActiveClientHandles(&count, &active);
  // Takes over the handle array, which is freed on return; the handles are copied below because
  // the padded arrays may be longer than count.
  const CClientArray<DWORD> ownedActive(active, count);
  // One entry at least: a callback without items still carries its arrays across processes.
  const size_t size = std::max<size_t>(count, 1);
  std::vector<DWORD> handles(size, 0);
  std::copy(active, active + count, handles.begin());
  std::vector<VARIANT> values(size, VARIANT{});
  std::vector<WORD> qualities(size, WORD{0});
  std::vector<FILETIME> timeStamps(size, FILETIME{});
  std::vector<HRESULT> errors(size, error);
  // The true count is passed, not the padded size: with no active item it is 0 while each array
  // has one entry. The values are VT_EMPTY and own nothing, so they need no VariantClear.
  return m_subscription->SendRefreshData(m_clientTransactionID, count, handles.data(), values.data(),
                                         qualities.data(), timeStamps.data(), errors.data());
}

STDMETHODIMP COPCAsyncRequest::CheckCallback() {
  CComPtr<IKeldaSubscription> subscription;
  {
    CWriteLock lock(&m_lock);
    subscription = m_subscription;
  }
  if (!subscription) return E_UNEXPECTED;
  const HRESULT hr = subscription->HasNoCallback();
  if (FAILED(hr)) return hr;
  return hr == S_FALSE ? CONNECT_E_NOCONNECTION : S_OK;
}

// The field comes by reference so that it is read inside the lock; passed by value, it would be
// read by the caller before the lock is taken.
HRESULT COPCAsyncRequest::ReadID(const DWORD& field, DWORD* id) {
  if (id == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  *id = field;
  return S_OK;
}

// Takes the three together under one lock. The copy holds its own reference to the group, which
// therefore outlives a concurrent Unregister until the caller is done with it.
COPCAsyncRequest::SPending COPCAsyncRequest::Pending() {
  CWriteLock lock(&m_lock);
  return {m_group, m_transactionID, m_cancelID};
}

STDMETHODIMP COPCAsyncRequest::GetCancelID(DWORD* id) { return ReadID(m_cancelID, id); }

STDMETHODIMP COPCAsyncRequest::GetTransactionID(DWORD* id) { return ReadID(m_transactionID, id); }

STDMETHODIMP COPCAsyncRequest::SetClientTransactionID(DWORD id) {
  CWriteLock lock(&m_lock);
  m_clientTransactionID = id;
  return S_OK;
}

STDMETHODIMP COPCAsyncRequest::GetClientTransactionID(DWORD* id) { return ReadID(m_clientTransactionID, id); }

STDMETHODIMP COPCAsyncRequest::SetGroup(IKeldaDAGroup* group) {
  if (group == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaSubscription> subscription;
  CComPtr<IKeldaScanner> scanner;
  // Both parts are fetched before any member changes: a group that lacks one leaves the request as
  // it was.
  HRESULT hr = group->GetSubscription(&subscription);
  if (SUCCEEDED(hr)) hr = group->GetScanner(&scanner);
  if (FAILED(hr)) return hr;
  if (!subscription || !scanner) return E_FAIL;
  CWriteLock lock(&m_lock);
  m_group = group;
  m_subscription = subscription;
  m_scanner = scanner;
  return S_OK;
}

// Keeps the items that can be used and reports on every requested one. With three handles of which
// the second is unknown, the error array has three entries, m_requestIndexes becomes {0, 2},
// accepted is 2 and the result is S_FALSE. The result is S_FALSE also when none is accepted. Null
// values mean that there is nothing to write. A second call replaces the items of the first.
STDMETHODIMP COPCAsyncRequest::SetItems(DWORD count, const DWORD* serverHandles, const VARIANT* values,
                                        HRESULT** errors, DWORD* accepted) {
  // The outputs are set before the arguments are checked, so a caller that ignores the error finds
  // null and 0, not leftovers.
  if (errors != nullptr) *errors = nullptr;
  if (accepted != nullptr) *accepted = 0;
  if (count == 0 || serverHandles == nullptr || errors == nullptr || accepted == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  FreeArrays();
  if (!m_group) return E_UNEXPECTED;
  CClientArray<HRESULT> errorArray(count);
  if (!errorArray) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) {
    CComPtr<IKeldaDAItem> item;
    HRESULT hr = m_group->LookupItem(serverHandles[i], &item);
    DWORD clientHandle = 0;
    if (SUCCEEDED(hr)) hr = item->GetClientHandle(&clientHandle);
    VARIANT value;
    VariantInit(&value);
    // A write keeps a copy of the value until it runs: never a reference into the client, nor an
    // object of it.
    if (SUCCEEDED(hr) && values != nullptr)
      hr = IsWritableValueType(values[i].vt) ? VariantCopy(&value, &values[i]) : OPC_E_BADTYPE;
    errorArray[i] = hr;
    if (FAILED(hr)) continue;
    m_items.push_back(item);
    m_requestIndexes.push_back(i);
    m_clientHandles.push_back(clientHandle);
    m_serverHandles.push_back(serverHandles[i]);
    // The bits are copied and the local is not cleared: from here the slot in m_values owns the
    // string or array, until FreeArrays or KeepItems frees it.
    m_values.push_back(value);
  }
  const auto kept = static_cast<DWORD>(m_items.size());
  // Sized to the accepted items, not to count, to stay parallel with m_items. Reads write their
  // results straight into these slots.
  m_timeStamps.assign(kept, FILETIME{});
  m_qualities.assign(kept, 0);
  m_errors.assign(kept, S_OK);
  *accepted = kept;
  *errors = errorArray.Detach();
  return kept == count ? S_OK : S_FALSE;
}

STDMETHODIMP COPCAsyncRequest::SetSource(DWORD source) {
  if (source != OPC_DS_CACHE && source != OPC_DS_DEVICE) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  m_source = source;
  return S_OK;
}

// Copies the client's transaction ID of the request being cancelled, which is what the cancel
// later reports. The target is asked before this request's lock is taken, so the two request locks
// are not held together here.
STDMETHODIMP COPCAsyncRequest::SetTarget(IKeldaAsyncRequest* request) {
  if (request == nullptr) return E_INVALIDARG;
  DWORD clientTransactionID = 0;
  const HRESULT hr = request->GetClientTransactionID(&clientTransactionID);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  m_target = request;
  m_clientTransactionID = clientTransactionID;
  return S_OK;
}

STDMETHODIMP COPCAsyncRequest::Register() {
  CWriteLock lock(&m_lock);
  if (m_registered) return E_UNEXPECTED;
  if (!TransactionIdTable().Insert(GetUnknown(), &m_transactionID)) return E_FAIL;
  if (!CancelIdTable().Insert(GetUnknown(), &m_cancelID)) {
    // Both IDs or neither: m_registered is still FALSE, so Unregister would not take this first
    // entry out and the table would keep the request.
    TransactionIdTable().Remove(m_transactionID);
    return E_FAIL;
  }
  m_registered = TRUE;
  return S_OK;
}

// May be called more than once: the exchange lets only the first call after Register remove the
// table entries, and the later ones find empty pointers. The IDs themselves stay readable.
STDMETHODIMP COPCAsyncRequest::Unregister() {
  CComPtr<IKeldaDAGroup> group;
  CComPtr<IKeldaSubscription> subscription;
  CComPtr<IKeldaScanner> scanner;
  BOOL registered = FALSE;
  DWORD transactionID = 0;
  DWORD cancelID = 0;
  {
    CWriteLock lock(&m_lock);
    registered = std::exchange(m_registered, FALSE);
    transactionID = m_transactionID;
    cancelID = m_cancelID;
    // Moves the references into the locals without releasing any. They are released when the
    // function returns, outside the lock, so a last release does not run foreign code under it.
    group.Attach(m_group.Detach());
    subscription.Attach(m_subscription.Detach());
    scanner.Attach(m_scanner.Detach());
  }
  // The tables may hold the last references but one: the caller keeps the request alive.
  if (registered) {
    TransactionIdTable().Remove(transactionID);
    CancelIdTable().Remove(cancelID);
  }
  return S_OK;
}

STDMETHODIMP COPCAsyncRequest::Schedule() {
  {
    CWriteLock lock(&m_lock);
    if (!m_registered || !m_group) return E_UNEXPECTED;
  }
  const SPending pending = Pending();
  EState expected = kNew;
  // A second Schedule no longer finds kNew and is refused. The state must be kQueued before the
  // group or the scheduler hears of the request: Run and Withdraw act only on that state, and a
  // task that started earlier would return without running.
  if (!m_state.compare_exchange_strong(expected, kQueued)) return E_UNEXPECTED;
  m_caller = CaptureCallerRights();
  // Pending before queued: a task that starts at once must find itself in the group.
  HRESULT hr = pending.group->RegisterRequest(pending.transactionID, pending.cancelID, this);
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  DWORD handle = 0;
  if (SUCCEEDED(hr) && scheduler != nullptr &&
      scheduler->AddTimedCallback(&COPCAsyncRequest::RunTask, this, nullptr, 0, &handle, GetUnknown())) {
    m_taskHandle = handle;
    return S_OK;
  }
  // Refused: out again, unless a cancel has already taken it out.
  expected = kQueued;
  // Withdraw competes for the same change from kQueued, so just one side does the cleanup. The
  // local pending still names the group even if the other side has emptied the member.
  if (m_state.compare_exchange_strong(expected, kWithdrawn)) {
    pending.group->UnregisterRequest(pending.transactionID, pending.cancelID);
    Unregister();
  }
  return E_FAIL;
}

DWORD COPCAsyncRequest::RunTask(void* context) {
  static_cast<COPCAsyncRequest*>(context)->Run();
  return 0;
}

void COPCAsyncRequest::Run() {
  EState expected = kQueued;
  if (!m_state.compare_exchange_strong(expected, kRunning)) return;  // withdrawn: the canceller cleans up
  const SPending pending = Pending();
  // A group that was removed meanwhile no longer knows the request: nothing runs.
  if (pending.group && SUCCEEDED(pending.group->UnregisterRequest(pending.transactionID, pending.cancelID))) {
    CCallerRightsScope rights(m_caller);
    // The result is dropped, as no caller waits for it: the client learns the outcome only from
    // what Execute sends.
    Execute();
  }
  // Outside the condition, so the ID tables let go of the request also when the group had already
  // dropped it.
  Unregister();
}

bool COPCAsyncRequest::CancelTask() {
  // The exchange hands the handle to one caller only. It reads 0 when Schedule has not stored the
  // handle yet, and then nothing is removed here.
  const DWORD handle = m_taskHandle.exchange(0);
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  return handle != 0 && scheduler != nullptr && scheduler->RemoveTask(handle);
}

// Succeeds only from kQueued. A request not yet scheduled, already claimed by Run or withdrawn
// before gives E_FAIL; a run in progress is not interrupted.
STDMETHODIMP COPCAsyncRequest::Withdraw() {
  EState expected = kQueued;
  if (!m_state.compare_exchange_strong(expected, kWithdrawn)) return E_FAIL;
  // The task may not have its handle yet or may be about to run: either way it finds the request
  // withdrawn and does nothing.
  CancelTask();
  // Read before Unregister, which empties m_group and would leave nothing to take the request out
  // of.
  const SPending pending = Pending();
  if (pending.group) pending.group->UnregisterRequest(pending.transactionID, pending.cancelID);
  Unregister();
  return S_OK;
}

// --- the kinds ---

STDMETHODIMP COPCAsyncRead2::Execute() {
  const auto count = static_cast<DWORD>(m_items.size());
  if (count == 0 || !m_scanner || !m_subscription) return E_UNEXPECTED;
  std::vector<IKeldaItem*> items = ItemPointers();
  const HRESULT hr =
      m_scanner->ExecuteRead(m_group, count, m_serverHandles.data(), items.data(), m_clientHandles.data(),
                             m_timeStamps.data(), m_qualities.data(), m_values.data(), m_errors.data());
  // A failed call still completes: with three items and E_FAIL the client gets three entries, each
  // with E_FAIL.
  if (FAILED(hr)) FailAll(hr);
  return m_subscription->SendReadComplete(m_clientTransactionID, count, m_clientHandles.data(), m_timeStamps.data(),
                                          m_qualities.data(), m_values.data(), m_errors.data());
}

STDMETHODIMP COPCAsyncWrite2::Execute() {
  const auto count = static_cast<DWORD>(m_items.size());
  if (count == 0 || !m_scanner || !m_subscription) return E_UNEXPECTED;
  std::vector<IKeldaItem*> items = ItemPointers();
  // Writes the copies SetItems made, so the client may have freed its own values long before.
  const HRESULT hr = m_scanner->ExecuteWriteValues(m_group, count, m_serverHandles.data(), items.data(),
                                                   m_values.data(), m_errors.data());
  if (FAILED(hr)) FailAll(hr);
  return m_subscription->SendWriteComplete(m_clientTransactionID, count, m_clientHandles.data(), m_errors.data());
}

STDMETHODIMP COPCAsyncRefresh2::Execute() {
  if (!m_group || !m_subscription) return E_UNEXPECTED;
  // The subscription sends nothing when its read fails: the client, given a cancel ID, would wait
  // for ever.
  const HRESULT hr = m_subscription->Refresh(m_clientTransactionID, m_source);
  return FAILED(hr) ? SendRefreshFailure(hr) : hr;
}

STDMETHODIMP COPCAsyncCancel2::Execute() {
  if (!m_subscription) return E_UNEXPECTED;
  // The ID is the one SetTarget copied; the target itself is not asked again.
  return m_subscription->SendCancelComplete(m_clientTransactionID);
}

// Picks the ages of the accepted items out of the client's full array, so SetItems must have run
// and count must be that of its call. With accepted indexes {0, 2} and ages {0, 500, 1000},
// m_maxAges becomes {0, 1000}. An index out of range leaves the list short, which Execute then
// refuses.
STDMETHODIMP COPCAsync3ReadMaxAge::SetMaxAges(DWORD count, const DWORD* maxAges) {
  if (count == 0) return E_FAIL;
  if (maxAges == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  m_maxAges.clear();
  for (DWORD index : m_requestIndexes) {
    if (index >= count) return E_INVALIDARG;
    m_maxAges.push_back(maxAges[index]);
  }
  return S_OK;
}

STDMETHODIMP COPCAsync3ReadMaxAge::Execute() {
  const auto count = static_cast<DWORD>(m_items.size());
  if (count == 0 || m_maxAges.size() != count || !m_group || !m_subscription) return E_UNEXPECTED;
  std::vector<IKeldaDAItem*> items = DAItemPointers();
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* timeStamps = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = m_group->ReadItems(count, items.data(), m_maxAges.data(), &values, &qualities, &timeStamps,
                                        &errors);
  if (FAILED(hr)) {
    // The group's result arrays are not used after a failure. The request's own arrays, which
    // SetItems sized to count, are sent in their place with the error in each entry.
    FailAll(hr);
    return m_subscription->SendReadCompleteMaxAge(m_clientTransactionID, count, m_clientHandles.data(),
                                                  m_values.data(), m_qualities.data(), m_timeStamps.data(),
                                                  m_errors.data());
  }
  // The group allocated these arrays; the owners free them after the send below has returned.
  CClientArray<VARIANT> ownedValues(values, count);
  CClientArray<WORD> ownedQualities(qualities, count);
  CClientArray<FILETIME> ownedTimeStamps(timeStamps, count);
  CClientArray<HRESULT> ownedErrors(errors, count);
  return m_subscription->SendReadCompleteMaxAge(m_clientTransactionID, count, m_clientHandles.data(), values,
                                                qualities, timeStamps, errors);
}

COPCAsync3WriteVQT::~COPCAsync3WriteVQT() {
  // The base's FreeArrays does not know m_vqts, so the copied values are freed here.
  for (OPCITEMVQT& vqt : m_vqts) VariantClear(&vqt.vDataValue);
}

// Refuses further items after SetItems. With accepted indexes {0, 2, 3} and a bad type at 2,
// errors[2] is set, keep is {true, false, true}, m_requestIndexes becomes {0, 3} and accepted is
// 2. The result is S_OK even so: the caller sees refusals in errors and accepted. Entries of
// errors that are not refused here are left untouched.
STDMETHODIMP COPCAsync3WriteVQT::SetVQTs(DWORD count, HRESULT* errors, const OPCITEMVQT* values, DWORD* accepted) {
  if (accepted != nullptr) *accepted = 0;
  if (count == 0) return E_FAIL;
  if (errors == nullptr || values == nullptr || accepted == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  for (OPCITEMVQT& vqt : m_vqts) VariantClear(&vqt.vDataValue);
  m_vqts.clear();
  std::vector<bool> keep(m_items.size(), false);
  for (size_t k = 0; k < m_items.size(); ++k) {
    const DWORD index = m_requestIndexes[k];
    // Returns with m_items whole and m_vqts shorter than it, a mismatch that Execute refuses.
    if (index >= count) return E_INVALIDARG;
    OPCITEMVQT vqt = values[index];
    // The struct copy also took the client's VARIANT bits. VariantInit forgets them without
    // freeing; otherwise VariantCopy, which clears its destination first, would free the client's
    // own string or array.
    VariantInit(&vqt.vDataValue);
    const HRESULT hr = IsWritableValueType(values[index].vDataValue.vt)
                           ? VariantCopy(&vqt.vDataValue, &values[index].vDataValue)
                           : OPC_E_BADTYPE;
    if (FAILED(hr)) {
      errors[index] = hr;
      continue;
    }
    m_vqts.push_back(vqt);
    keep[k] = true;
  }
  // m_vqts received only the kept entries, so the base arrays must shrink by the same flags for
  // slot k to mean the same item in both.
  KeepItems(keep);
  *accepted = static_cast<DWORD>(m_items.size());
  return S_OK;
}

STDMETHODIMP COPCAsync3WriteVQT::Execute() {
  const auto count = static_cast<DWORD>(m_items.size());
  if (count == 0 || m_vqts.size() != count || !m_group || !m_subscription) return E_UNEXPECTED;
  HRESULT* errors = nullptr;
  const HRESULT hr = m_group->WriteItemsVQT(count, m_serverHandles.data(), m_vqts.data(), &errors);
  // Owned before the result is looked at, so the array is freed on both paths. After a failure
  // m_errors, filled by FailAll, is sent instead.
  CClientArray<HRESULT> ownedErrors(errors, count);
  if (FAILED(hr)) FailAll(hr);
  return m_subscription->SendWriteCompleteVQT(m_clientTransactionID, count, m_clientHandles.data(),
                                              FAILED(hr) ? m_errors.data() : errors);
}

STDMETHODIMP COPCAsync3RefreshMaxAge::SetMaxAge(DWORD maxAge) {
  CWriteLock lock(&m_lock);
  m_maxAge = maxAge;
  return S_OK;
}

STDMETHODIMP COPCAsync3RefreshMaxAge::Execute() {
  if (!m_group || !m_subscription) return E_UNEXPECTED;
  DWORD count = 0;
  DWORD* handles = nullptr;
  VARIANT* values = nullptr;
  WORD* qualities = nullptr;
  FILETIME* timeStamps = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = m_group->RefreshItems(m_maxAge, &count, &handles, &values, &qualities, &timeStamps, &errors);
  // This kind has no items of its own: count and the arrays come from the group. They are owned
  // before the failure check, and SendRefreshFailure asks the group anew for the active handles.
  CClientArray<DWORD> ownedHandles(handles, count);
  CClientArray<VARIANT> ownedValues(values, count);
  CClientArray<WORD> ownedQualities(qualities, count);
  CClientArray<FILETIME> ownedTimeStamps(timeStamps, count);
  CClientArray<HRESULT> ownedErrors(errors, count);
  if (FAILED(hr)) return SendRefreshFailure(hr);
  return m_subscription->SendRefreshData(m_clientTransactionID, count, handles, values, qualities, timeStamps, errors);
}

namespace {

// Shared by read and refresh, which take a connection with or without time stamps; a
// write-complete connection is refused for them.
bool IsDataFormat(CLIPFORMAT format) { return format == g_cfOPCData || format == g_cfOPCDataTime; }

}  // namespace

bool COPCAsyncRead::AcceptsFormat(CLIPFORMAT format) const { return IsDataFormat(format); }

// Queued also with no valid handle: the client still gets a stream for its transaction ID.
STDMETHODIMP COPCAsyncRead::Execute() {
  if (!m_group || !m_scanner || !m_subscription) return E_UNEXPECTED;
  const auto count = static_cast<DWORD>(m_items.size());
  HRESULT hr = S_OK;
  if (count != 0) {
    std::vector<IKeldaItem*> items = ItemPointers();
    // m_source is the cache unless SetSource chose the device. Either way the results land in the
    // same arrays.
    hr = m_source == OPC_DS_DEVICE
             ? m_scanner->ExecuteRead(m_group, count, m_serverHandles.data(), items.data(), m_clientHandles.data(),
                                      m_timeStamps.data(), m_qualities.data(), m_values.data(), m_errors.data())
             : m_group->ReadCache(count, m_serverHandles.data(), items.data(), m_clientHandles.data(),
                                  m_timeStamps.data(), m_qualities.data(), m_values.data(), m_errors.data());
  }
  // A failure of the whole call travels as the stream's status, not as an error per item as in the
  // DA 2.0 kinds. With no accepted item the status is S_OK and the stream has zero items.
  return SendStream(hr, AcceptedItems());
}

bool COPCAsyncWrite::AcceptsFormat(CLIPFORMAT format) const { return format == g_cfOPCWriteComplete; }

STDMETHODIMP COPCAsyncWrite::Execute() {
  if (!m_scanner || !m_subscription) return E_UNEXPECTED;
  const auto count = static_cast<DWORD>(m_items.size());
  HRESULT hr = S_OK;
  if (count != 0) {
    std::vector<IKeldaItem*> items = ItemPointers();
    hr = m_scanner->ExecuteWriteValues(m_group, count, m_serverHandles.data(), items.data(), m_values.data(),
                                       m_errors.data());
  }
  return SendStream(hr, AcceptedItems());
}

bool COPCAsyncRefresh::AcceptsFormat(CLIPFORMAT format) const { return IsDataFormat(format); }

STDMETHODIMP COPCAsyncRefresh::Execute() {
  if (!m_subscription) return E_UNEXPECTED;
  // Passes the transaction ID given by Register, where the DA 2.0 refresh passes the client's own.
  return m_subscription->RefreshToConnection(m_connection, m_source, m_transactionID);
}
