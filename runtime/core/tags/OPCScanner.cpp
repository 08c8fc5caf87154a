/*
 * Keeps one valid tag per requested item ID and runs client reads and writes on pooled operations.
 * A request looks the ID up, creates the tag through the address space if none is found, and
 * counts the client; the last release removes the tag or leaves it dormant until a new request or
 * the timed collection takes it. The tag table, dormant count, component, configuration and
 * address space share the scanner lock, which one thread may enter repeatedly, so locked methods
 * can call each other. A component must be set before a configuration is accepted, and tags need
 * an address space.
 */
#include "runtime/core/tags/OPCScanner.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "platform/com/objbase.h"
#include "platform/kernel/system.h"
#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/interfaces/IKeldaConfiguration.h"
#include "runtime/core/tags/OPCReadOperation.h"
#include "runtime/core/tags/OPCWriteOperation.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/WriteLock.h"

COPCScanner::COPCScanner() {
  InitializeCriticalSection(&m_lock);
  InitScanning();
  ObjectCount(kObjectScanner).Raise();
}

COPCScanner::~COPCScanner() {
  ObjectCount(kObjectScanner).Lower();
  TermScanning();
  DeleteCriticalSection(&m_lock);
}

// Asks the component before entering the lock and works with the default times when there is none.
// A repeated Start reloads the settings but keeps a collection task that is already scheduled, so
// the task keeps its period until a Stop.
STDMETHODIMP COPCScanner::Start() {
  CComPtr<IKeldaComponent> component;
  GetComponent(&component);
  DWORD dormantTime = kDefaultDormantTime;
  DWORD collectionRate = kDefaultDormantCollectionRate;
  if (component) {
    DWORD tracking = 0;
    DWORD autoUpdate = 1;
    // The local is copied on success only, so a failed query leaves the member's previous value in
    // force.
    if (SUCCEEDED(component->GetTrackingWrites(&tracking))) m_trackingWrites = tracking;
    if (SUCCEEDED(component->GetWriteAutoUpdateCache(&autoUpdate))) m_writeAutoUpdateCache = autoUpdate;
    component->GetDormantTime(&dormantTime);
    component->GetDormantCollectionRate(&collectionRate);
    ReadScanSettings(component);
  }
  CWriteLock lock(&m_lock);
  m_started = true;
  m_dormantCount = 0;
  m_dormantTime = dormantTime;
  m_dormantCollectionRate = collectionRate;
  // A scanner that no running component drives (no scheduler) keeps its dormant tags.
  CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler);
  if (scheduler == nullptr || m_dormantTask != 0) return S_OK;
  // The first pass comes one full period from now. The default rate of 10,000 ms makes 100,000,000
  // FILETIME units of 100 ns.
  const FILETIME due = FileTimeFromValue(GetCurrentFileTimeValue() + collectionRate * kFileTimeUnitsPerMs);
  if (!scheduler->AddTimedCallback(&DormantCollectionCallback, this, &due, collectionRate, &m_dormantTask,
                                   GetUnknown()))
    return TrackOutOfMemory(E_OUTOFMEMORY);
  return S_OK;
}

// Ends the periodic work and the device side before it empties the caches. Valid tags leave the
// table even while clients still hold them; invalidated ones stay behind for their clients to
// release.
STDMETHODIMP COPCScanner::Stop() {
  CancelPeriodicWork();
  StopPendingDelayedStop();
  // Released outside the lock: a channel's last release must not run under it.
  const ChannelMap channels = DetachChannels();
  std::vector<CTagTable::SEntry> detached;
  {
    CWriteLock lock(&m_lock);
    m_started = false;
    // The zeroed task number is what allows the next Start to schedule the collection again.
    if (m_dormantTask != 0) {
      if (CTaskScheduler* scheduler = GetTaskScheduler(kComponentScheduler)) scheduler->RemoveTask(m_dormantTask);
      m_dormantTask = 0;
    }
    detached = DetachValidTags();
  }
  // Released outside the lock: a late ReleaseTag finds no entry and answers E_FAIL.
  for (const CTagTable::SEntry& entry : detached) OnTagRemoved(CWideCopy(entry.itemID.View()).c_str(), entry.tag);
  return S_OK;
}

bool COPCScanner::IsStarted() {
  CWriteLock lock(&m_lock);
  return m_started;
}

// Stores the component first, because SetConfiguration reads it back through GetComponent and
// refuses to work without one. A null component also drops the configuration and the address
// space; setting the same component again still fetches its configuration anew.
STDMETHODIMP COPCScanner::SetComponent(IKeldaComponent* component) {
  CComPtr<IKeldaComponent> previous;  // released after the lock is left
  CComPtr<IKeldaConfiguration> previousConfiguration;
  CComPtr<IKeldaAddressSpace> previousSpace;
  {
    CWriteLock lock(&m_lock);
    if (m_component.p != component) {
      previous = std::move(m_component);
      m_component = component;
    }
    if (component == nullptr) {
      previousConfiguration = std::move(m_configuration);
      previousSpace = std::move(m_addressSpace);
      return S_OK;
    }
  }
  CComPtr<IKeldaConfiguration> configuration;
  const HRESULT hr = component->GetConfiguration(&configuration);
  if (FAILED(hr)) return hr;
  return SetConfiguration(configuration);
}

// The component's and configuration's answers are read before the lock is taken: neither is
// called under the scanner lock.
STDMETHODIMP COPCScanner::SetConfiguration(IKeldaConfiguration* configuration) {
  CComPtr<IKeldaComponent> component;
  GetComponent(&component);
  // Without a component nothing is changed, and S_FALSE tells the caller so.
  if (!component) return S_FALSE;
  DWORD showPropertyNodes = 0;
  HRESULT hr = component->GetShowPropertyNodes(&showPropertyNodes);
  CComPtr<IKeldaAddressSpace> space;
  if (SUCCEEDED(hr) && configuration != nullptr) hr = configuration->GetAddressSpace(&space);
  if (SUCCEEDED(hr) && space) hr = space->SetShowPropertyNodes(showPropertyNodes != 0 ? TRUE : FALSE);
  // Every call that can fail lies before the exchange, so a failure leaves the old configuration
  // and address space in place as a pair. A null configuration gets past this point with no space
  // and clears both.
  if (FAILED(hr)) return hr;
  CComPtr<IKeldaConfiguration> previous;  // both released after the lock is left
  CComPtr<IKeldaAddressSpace> previousSpace;
  CWriteLock lock(&m_lock);
  previous = std::move(m_configuration);
  previousSpace = std::move(m_addressSpace);
  m_configuration = configuration;
  m_addressSpace = std::move(space);
  return S_OK;
}

STDMETHODIMP COPCScanner::GetConfiguration(IKeldaConfiguration** configuration) {
  if (configuration == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  return m_configuration.CopyTo(configuration);
}

STDMETHODIMP COPCScanner::GetComponent(IKeldaComponent** component) {
  if (component == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  return m_component.CopyTo(component);
}

// --- tag cache ---

STDMETHODIMP COPCScanner::GetAddressSpace(IKeldaAddressSpace** addressSpace) {
  if (addressSpace == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  return m_addressSpace.CopyTo(addressSpace);
}

HRESULT COPCScanner::FindTag(LPCWSTR, LPCWSTR itemID, IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  // The out pointer is an input too: a reference found in it is released. Callers must therefore
  // pass null or a reference they own; LookupTag sets the pointer to null first and so accepts an
  // uninitialised one.
  if (*tag != nullptr) (*tag)->Release();
  *tag = nullptr;
  if (itemID == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  // The ID that RequestResolvedTag measured and hashed already, when it asks for that one.
  const CTagTable::SHashedID key =
      m_requested != nullptr && m_requested->text == itemID ? m_requested->id : CTagTable::SHashedID(itemID);
  // An ID whose tag has been invalidated counts as absent and gets a new tag. The table can then
  // hold both under one ID, which is why removal names the tag as well as the ID.
  IKeldaTag* const found =
      m_tags.FindIf(key, [](IKeldaTag* candidate) { return candidate->IsInvalidated() != S_OK; });
  if (found == nullptr) return S_FALSE;
  *tag = found;
  found->AddRef();
  return S_OK;
}

HRESULT COPCScanner::CreateTag(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) {
  return CreateTagOnPath(accessPath, itemID, nullptr, tag);
}

HRESULT COPCScanner::CreateTagOnPath(LPCWSTR accessPath, LPCWSTR itemID, CResolvedItemPath* resolved,
                                     IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  CWriteLock lock(&m_lock);
  if (!m_addressSpace) return E_FAIL;
  const HRESULT hr = resolved != nullptr ? m_addressSpace->CreateTagOnPath(this, accessPath, itemID, resolved, tag)
                                         : m_addressSpace->CreateTag(this, accessPath, itemID, tag);
  if (FAILED(hr)) return hr;
  // A success code without a tag becomes E_FAIL, because RequestResolvedTag uses the pointer after
  // any success.
  return *tag != nullptr ? S_OK : E_FAIL;
}

HRESULT COPCScanner::OnTagRemoved(LPCWSTR, IKeldaTag* tag) { return tag->OnUnmapped(); }

HRESULT COPCScanner::OnTagActivated(LPCWSTR, IKeldaTag* tag) { return tag->CountRequest(); }

// The same time serves every tag here, but a derived scanner may answer for each tag, so
// ReleaseTag and the collection ask again for each one. Both call this hook with the scanner lock
// held.
HRESULT COPCScanner::GetDormantTime(IKeldaTag*, DWORD* milliseconds) {
  if (milliseconds == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  *milliseconds = m_dormantTime;
  return S_OK;
}

HRESULT COPCScanner::OnTagReleased(LPCWSTR, IKeldaTag* tag) { return tag->CountRelease(); }

STDMETHODIMP COPCScanner::RequestTag(LPCWSTR accessPath, LPCWSTR itemID, IUnknown* requester, IKeldaTag** tag) {
  return RequestResolvedTag(accessPath, itemID, requester, nullptr, tag);
}

STDMETHODIMP COPCScanner::RequestResolvedTag(LPCWSTR accessPath, LPCWSTR itemID, IUnknown*,
                                             CResolvedItemPath* resolved, IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  if (itemID == nullptr) return E_INVALIDARG;
  // The text is measured and hashed once per request, before the lock is entered; FindTag and the
  // insertion both use this result.
  const SRequestedID requested{itemID, CTagTable::SHashedID(itemID)};
  CWriteLock lock(&m_lock);
  // The member points into this stack frame, so it must be put back before any return. The outer
  // value is kept because the lock lets the same thread nest one request in another.
  const SRequestedID* const outer = std::exchange(m_requested, &requested);
  HRESULT hr = FindTag(accessPath, itemID, tag);
  m_requested = outer;
  if (FAILED(hr)) return hr;
  const bool found = hr == S_OK;
  // Lookup and insertion happen under one hold of the lock. If it were left between them, two
  // threads asking for the same new ID could each create a tag.
  if (!found) {
    hr = resolved != nullptr ? CreateTagOnPath(accessPath, itemID, resolved, tag) : CreateTag(accessPath, itemID, tag);
    if (FAILED(hr)) return hr;
    if ((*tag)->SharedItemID() == requested.id.view) {
      hr = m_tags.Insert(*tag, requested.id.hash);
    } else {
      CSharedText key;
      hr = CSharedText::Make(requested.id.view, &key);
      if (SUCCEEDED(hr)) hr = m_tags.Insert(std::move(key), *tag, requested.id.hash);
    }
    // Gives back the reference that the creation handed out and clears the pointer, so a failed
    // request leaves the caller nothing to release.
    if (FAILED(hr)) {
      (*tag)->Release();
      *tag = nullptr;
      return hr;
    }
    (*tag)->OnMapped();
  }
  LONG clients = 0;
  (*tag)->AddClientRef(1, &clients);
  // The new client count separates the cases. A found tag that goes from 3 to 4 was already active
  // and needs nothing more; one that goes from 0 to 1 was dormant and leaves that count; a new tag
  // was never in it. The last two are activated.
  if (found && clients != 1) return S_OK;
  if (found && m_dormantCount > 0) --m_dormantCount;
  OnTagActivated(itemID, *tag);
  return S_OK;
}

STDMETHODIMP COPCScanner::ReserveTags(DWORD count) {
  CWriteLock lock(&m_lock);
  m_tags.Reserve(count);
  return S_OK;
}

STDMETHODIMP COPCScanner::ReleaseTag(IUnknown*, IKeldaTag* tag) {
  if (tag == nullptr) return E_INVALIDARG;
  // Valid while the caller's reference keeps the tag.
  const CTagTable::SHashedID key(tag->SharedItemID());
  const CItemIDView itemID = key.view;
  std::vector<CComPtr<IKeldaTag>> released;  // dropped after the lock is left
  CWriteLock lock(&m_lock);
  // Matches the tag itself and not just its ID, so a tag that has already left the table is
  // refused even if another tag now has the same ID. The client count is touched only after this
  // check.
  if (m_tags.FindIf(key, [tag](IKeldaTag* candidate) { return candidate == tag; }) == nullptr)
    return E_FAIL;
  LONG clients = 0;
  tag->AddClientRef(-1, &clients);
  if (clients != 0) return S_OK;
  OnTagReleased(CWideCopy(itemID).c_str(), tag);
  // A dormant time shorter than the collection rate removes the tag at once: 5,000 ms against a
  // rate of 10,000 does, while 10,000 against 10,000 leaves the tag for the collection.
  DWORD dormantTime = 0;
  GetDormantTime(tag, &dormantTime);
  // An invalidated tag can never be found again, nor would the collection ever take it: kept, it
  // would hold its memory and count as a dormant tag for ever.
  if (dormantTime < m_dormantCollectionRate || tag->IsInvalidated() == S_OK) {
    RemoveTagEntry(key, tag, &released);
  } else {
    ++m_dormantCount;
  }
  return S_OK;
}

STDMETHODIMP COPCScanner::RequestTagPublic(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) {
  return RequestTag(accessPath, itemID, nullptr, tag);
}

STDMETHODIMP COPCScanner::ReleaseTagPublic(IKeldaTag* tag) { return ReleaseTag(nullptr, tag); }

STDMETHODIMP COPCScanner::LookupTag(LPCWSTR accessPath, LPCWSTR itemID, IKeldaTag** tag) {
  if (tag == nullptr) return E_POINTER;
  *tag = nullptr;
  return FindTag(accessPath, itemID, tag);
}

STDMETHODIMP COPCScanner::QueryTag(IKeldaTag* tag, DWORD* value) {
  if (value == nullptr) return E_POINTER;
  *value = 0;
  if (tag == nullptr) return E_INVALIDARG;
  return tag->QueryReserved(value);
}

// Records for items that are not in the cache are skipped, and the result of each update is not
// passed on, so S_OK does not mean that every record was applied. The tags are updated outside the
// scanner lock, each kept alive by its own reference.
STDMETHODIMP COPCScanner::UpdateTagsByItemId(DWORD count, const SKeldaTagUpdate* records) {
  if (count == 0 || records == nullptr) return E_INVALIDARG;
  for (DWORD i = 0; i < count; ++i) {
    const SKeldaTagUpdate& record = records[i];
    CComPtr<IKeldaTag> tag;
    if (LookupTag(record.accessPath, record.itemID, &tag) != S_OK) continue;
    tag->ApplyDeviceResult(record.key, record.updateTime, record.valueTime, record.quality, &record.value,
                           record.error);
  }
  return S_OK;
}

void COPCScanner::RemoveTagEntry(const CTagTable::SHashedID& itemID, IKeldaTag* tag,
                                 std::vector<CComPtr<IKeldaTag>>* released) {
  // The hook runs while the entry is still in the table, so an override that looks the tag up can
  // still find it.
  OnTagRemoved(CWideCopy(itemID.view).c_str(), tag);
  CTagTable::SEntry erased;
  if (m_tags.Erase(itemID, tag, &erased)) released->push_back(std::move(erased.tag));
}

std::vector<CTagTable::SEntry> COPCScanner::DetachValidTags() {
  bool keepsSome = false;
  m_tags.ForEach([&keepsSome](const CTagTable::CKey&, IKeldaTag* tag) {
    if (!keepsSome && tag->IsInvalidated() == S_OK) keepsSome = true;
  });
  // Without invalidated tags to keep, the whole table goes at once, its references with it.
  if (!keepsSome) {
    m_dormantCount = 0;
    return m_tags.TakeOrdered();
  }
  std::vector<CTagTable::SEntry> detached;
  for (CTagTable::SEntry& entry : m_tags.Ordered()) {
    if (entry.tag->IsInvalidated() == S_OK) continue;
    CTagTable::SEntry erased;
    // Erasing by ID alone could hit an invalidated tag that shares it, and that one has to stay.
    m_tags.Erase(entry.itemID.View(), entry.tag, &erased);
    detached.push_back(std::move(entry));
  }
  m_dormantCount = 0;
  // Counts again from what is left: adding 0 to the client count reads it without changing it.
  m_tags.ForEach([this](const CTagTable::CKey&, IKeldaTag* tag) {
    LONG clients = 0;
    tag->AddClientRef(0, &clients);
    if (clients == 0) ++m_dormantCount;
  });
  return detached;
}

// The context is the scanner that Start registered with the task.
DWORD COPCScanner::DormantCollectionCallback(void* context) {
  static_cast<COPCScanner*>(context)->CollectDormantTags();
  return 0;
}

HRESULT COPCScanner::CollectDormantTags() {
  std::vector<CComPtr<IKeldaTag>> released;  // dropped after the lock is left
  CWriteLock lock(&m_lock);
  if (m_dormantCount == 0) return S_FALSE;
  const ULONGLONG now = GetCurrentFileTimeValue();
  std::vector<CTagTable::SEntry> due;
  // Only gathers the candidates, because RemoveTagEntry erases from the very table that is being
  // walked here.
  m_tags.ForEach([&](const CTagTable::CKey& itemID, IKeldaTag* tag) {
    LONG clients = 0;
    tag->AddClientRef(0, &clients);
    if (clients != 0) return;
    FILETIME lastRelease{};
    DWORD dormantTime = 0;
    tag->GetLastReleaseTime(&lastRelease);
    GetDormantTime(tag, &dormantTime);
    // The product needs 64 bits: the default 600,000 ms is 6,000,000,000 units of 100 ns, beyond
    // what a DWORD holds. A tag is due from the exact moment its time has passed.
    const bool expired = FileTimeValue(lastRelease) + ULONGLONG{dormantTime} * kFileTimeUnitsPerMs <= now;
    // A tag invalidated while dormant can never be found again; kept, it would stay for ever.
    if (expired || tag->IsInvalidated() == S_OK) due.push_back(CTagTable::SEntry{itemID, tag});
  });
  // Removed in the order of their IDs, as they always were.
  CTagTable::SortByItemID(&due);
  for (const CTagTable::SEntry& entry : due) {
    RemoveTagEntry(CTagTable::SHashedID(entry.itemID.View()), entry.tag, &released);
    // The check keeps the unsigned count from wrapping below zero, which would also spoil
    // GetRequestedTagCount.
    if (m_dormantCount > 0) --m_dormantCount;
  }
  return S_OK;
}

// Each pointer in the result holds its own reference, so the tags outlive the lock even when the
// cache drops them meanwhile.
std::vector<CComPtr<IKeldaTag>> COPCScanner::SnapshotTags() {
  std::vector<CComPtr<IKeldaTag>> tags;
  CWriteLock lock(&m_lock);
  tags.reserve(m_tags.Size());
  m_tags.ForEach([&tags](const CTagTable::CKey&, IKeldaTag* tag) { tags.emplace_back(tag); });
  return tags;
}

// The tags are asked outside the scanner lock: several answers take a tag's client lock, which
// comes before the scanner lock.
template <class Predicate>
HRESULT COPCScanner::CountTags(DWORD* count, Predicate&& counts) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  // Tags may change or leave the cache while the others are being asked, so the result is a sample
  // and not a count at one instant.
  for (const CComPtr<IKeldaTag>& tag : SnapshotTags())
    if (counts(tag.p)) ++*count;
  return S_OK;
}

namespace {

bool IsExpiredTag(IKeldaTag* tag) {
  BOOL expired = FALSE;
  // A tag that cannot answer counts as not expired.
  return SUCCEEDED(tag->IsExpired(&expired)) && expired;
}
bool HasForeground(IKeldaTag* tag) { return tag->IsForeground() == S_OK; }
bool HasBackground(IKeldaTag* tag) { return tag->IsBackground() == S_OK; }

}  // namespace

STDMETHODIMP COPCScanner::GetDormantTagCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  *count = m_dormantCount;
  return S_OK;
}

// Whatever is cached and not dormant counts as requested: 12 entries with 3 dormant give 9. Both
// figures are read under one hold of the lock, so they belong together.
STDMETHODIMP COPCScanner::GetRequestedTagCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  *count = static_cast<DWORD>(m_tags.Size()) - m_dormantCount;
  return S_OK;
}

STDMETHODIMP COPCScanner::GetTagCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  CWriteLock lock(&m_lock);
  *count = static_cast<DWORD>(m_tags.Size());
  return S_OK;
}

STDMETHODIMP COPCScanner::GetExpiredTagCount(DWORD* count) { return CountTags(count, IsExpiredTag); }

STDMETHODIMP COPCScanner::GetGoodTagCount(DWORD* count) {
  return CountTags(count, [](IKeldaTag* tag) { return tag->IsGoodQuality(0) == S_OK; });
}

STDMETHODIMP COPCScanner::GetBadTagCount(DWORD* count) {
  return CountTags(count, [](IKeldaTag* tag) { return tag->IsBadQuality(0) == S_OK; });
}

// A tag that also has foreground demand is left out, even when it has expired.
STDMETHODIMP COPCScanner::GetBackgroundExpiredTagCount(DWORD* count) {
  return CountTags(count,
                   [](IKeldaTag* tag) { return HasBackground(tag) && !HasForeground(tag) && IsExpiredTag(tag); });
}

STDMETHODIMP COPCScanner::GetForegroundOnlyTagCount(DWORD* count) {
  return CountTags(count, [](IKeldaTag* tag) { return HasForeground(tag) && !HasBackground(tag); });
}

STDMETHODIMP COPCScanner::GetBackgroundOnlyTagCount(DWORD* count) {
  return CountTags(count, [](IKeldaTag* tag) { return HasBackground(tag) && !HasForeground(tag); });
}

STDMETHODIMP COPCScanner::GetForegroundTagCount(DWORD* count) { return CountTags(count, HasForeground); }

STDMETHODIMP COPCScanner::GetBackgroundTagCount(DWORD* count) { return CountTags(count, HasBackground); }

// --- operation pools ---

template <class I>
COPCScanner::SPool<I>::SPool() {
  InitializeCriticalSection(&lock);
}

template <class I>
COPCScanner::SPool<I>::~SPool() {
  semaphore.Close();
  idle.clear();
  DeleteCriticalSection(&lock);
}

template <class I>
HRESULT COPCScanner::SPool<I>::Fill(LONG size, COPCScanner* scanner, HRESULT (COPCScanner::*create)(I**)) {
  // The semaphore offers all its permits before the first operation exists, so nobody may call
  // Take until Fill has succeeded. After a partial fill the permits outnumber the operations,
  // which is why FinalConstruct passes the failure on.
  if (!semaphore.Create(size, size)) return HRESULT_FROM_WIN32(GetLastError());
  for (LONG i = 0; i < size; ++i) {
    CComPtr<I> operation;
    const HRESULT hr = (scanner->*create)(&operation);
    if (FAILED(hr)) return hr;
    if (!operation) return E_FAIL;
    idle.emplace(operation.p, operation);
  }
  return S_OK;
}

template <class I>
CComPtr<I> COPCScanner::SPool<I>::Take() {
  // Blocks without a time limit: with 20 reads running, the 21st caller waits here until one of
  // them returns its operation.
  if (semaphore.Wait(INFINITE) != WAIT_OBJECT_0) return nullptr;
  CWriteLock guard(&lock);
  // The permit just obtained stands for one entry in the map, so begin() is valid without a test
  // for empty.
  CComPtr<I> operation = std::move(idle.begin()->second);
  idle.erase(idle.begin());
  return operation;
}

template <class I>
void COPCScanner::SPool<I>::Return(CComPtr<I> operation) {
  {
    // The operation goes into the map before the permit is released. In the opposite order a
    // waiting Take could wake and find the map empty.
    CWriteLock guard(&lock);
    I* key = operation.p;
    idle.emplace(key, std::move(operation));
  }
  semaphore.Release(1);
}

// Fills the pools here and not in the constructor, where the virtual factories would not yet reach
// a derived scanner's overrides.
HRESULT COPCScanner::FinalConstruct() {
  const HRESULT hr = m_readPool.Fill(kReadPoolSize, this, &COPCScanner::CreateReadOperationPublic);
  if (FAILED(hr)) return hr;
  return m_writePool.Fill(kWritePoolSize, this, &COPCScanner::CreateWriteOperationPublic);
}

HRESULT COPCScanner::CreateReadOperation(IKeldaReadOperation** operation) {
  return CreateComObject<COPCReadOperation>(operation);
}

HRESULT COPCScanner::CreateWriteOperation(IKeldaWriteOperation** operation) {
  return CreateComObject<COPCWriteOperation>(operation);
}

// Folds other success codes into S_OK, so callers see either S_OK or a failure.
STDMETHODIMP COPCScanner::CreateReadOperationPublic(IKeldaReadOperation** operation) {
  const HRESULT hr = CreateReadOperation(operation);
  return SUCCEEDED(hr) ? S_OK : hr;
}

STDMETHODIMP COPCScanner::CreateWriteOperationPublic(IKeldaWriteOperation** operation) {
  const HRESULT hr = CreateWriteOperation(operation);
  return SUCCEEDED(hr) ? S_OK : hr;
}

STDMETHODIMP COPCScanner::ExecuteRead(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                      IKeldaItem** items, DWORD* clientHandles, FILETIME* timeStamps,
                                      WORD* qualities, VARIANT* values, HRESULT* errors) {
  // No path may leave between Take and Return once an operation is held. Each one kept back would
  // shrink the pool for good, and with none left every later read would wait for ever.
  CComPtr<IKeldaReadOperation> operation = m_readPool.Take();
  if (!operation) return E_FAIL;
  const HRESULT hr = RunRead(operation, source, count, serverHandles, items, clientHandles, timeStamps, qualities,
                             values, errors);
  m_readPool.Return(std::move(operation));
  return hr;
}

STDMETHODIMP COPCScanner::ExecuteWrite(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                       IKeldaItem** items, const VARIANT* values, const DWORD* qualityPresent,
                                       const WORD* qualities, const DWORD* timeStampPresent,
                                       const FILETIME* timeStamps, HRESULT* errors) {
  CComPtr<IKeldaWriteOperation> operation = m_writePool.Take();
  if (!operation) return E_FAIL;
  const HRESULT hr = RunWrite(operation, source, count, serverHandles, items, values, qualityPresent, qualities,
                              timeStampPresent, timeStamps, errors);
  m_writePool.Return(std::move(operation));
  return hr;
}

STDMETHODIMP COPCScanner::ExecuteWriteValues(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                             IKeldaItem** items, const VARIANT* values, HRESULT* errors) {
  // Good quality and no time stamp for every position.
  const std::unique_ptr<DWORD[]> absent(new (std::nothrow) DWORD[count]());
  const std::unique_ptr<WORD[]> good(new (std::nothrow) WORD[count]);
  const std::unique_ptr<FILETIME[]> noStamps(new (std::nothrow) FILETIME[count]());
  // A count of zero passes, since a new array of no elements still gives a non-null pointer; null
  // means that memory ran out.
  if (!absent || !good || !noStamps) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::fill(good.get(), good.get() + count, WORD{0xC0});
  // The one zeroed array serves as the presence flags of both the qualities and the time stamps.
  return ExecuteWrite(source, count, serverHandles, items, values, absent.get(), good.get(), absent.get(),
                      noStamps.get(), errors);
}

// Runs an operation that the caller has already prepared, without touching the pools. RunRead
// comes through here as well, with no run source.
STDMETHODIMP COPCScanner::ExecuteReadOn(IKeldaReadOperation* operation, IUnknown* runSource, DWORD count,
                                        DWORD* clientHandles, FILETIME* timeStamps, WORD* qualities,
                                        VARIANT* values, HRESULT* errors) {
  if (operation == nullptr) return E_FAIL;
  return operation->RunFor(runSource, count, clientHandles, timeStamps, qualities, values, errors);
}

STDMETHODIMP COPCScanner::ExecuteWriteOn(IKeldaWriteOperation* operation, IUnknown* runSource, DWORD count,
                                         const VARIANT* values, const DWORD* qualityPresent, const WORD* qualities,
                                         const DWORD* timeStampPresent, const FILETIME* timeStamps,
                                         HRESULT* errors) {
  if (operation == nullptr) return E_FAIL;
  return operation->RunFor(runSource, count, values, qualityPresent, qualities, timeStampPresent, timeStamps,
                           errors);
}

// Binds the pooled operation to this scanner, prepares it, runs it and unbinds it again, so that
// an idle operation holds no reference to the scanner.
HRESULT COPCScanner::RunRead(IKeldaReadOperation* operation, IKeldaGroup* source, DWORD count,
                             const DWORD* serverHandles, IKeldaItem** items, DWORD* clientHandles,
                             FILETIME* timeStamps, WORD* qualities, VARIANT* values, HRESULT* errors) {
  CComQIPtr<IKeldaOperation> bound(operation);
  if (!bound) return E_FAIL;
  HRESULT hr = bound->SetScanner(this);
  if (FAILED(hr)) return hr;
  const HRESULT prepared = operation->Prepare(source, count, serverHandles, items);
  hr = prepared;
  if (SUCCEEDED(prepared)) {
    hr = ExecuteReadOn(operation, nullptr, count, clientHandles, timeStamps, qualities, values, errors);
    // Keeps a partial success of the preparation visible: S_FALSE from Prepare followed by S_OK
    // from the run gives S_FALSE. Any other result of the run stands as it is.
    if (hr == S_OK) hr = prepared;
  }
  bound->SetScanner(nullptr);
  return hr;
}

HRESULT COPCScanner::RunWrite(IKeldaWriteOperation* operation, IKeldaGroup* source, DWORD count,
                              const DWORD* serverHandles, IKeldaItem** items, const VARIANT* values,
                              const DWORD* qualityPresent, const WORD* qualities, const DWORD* timeStampPresent,
                              const FILETIME* timeStamps, HRESULT* errors) {
  CComQIPtr<IKeldaOperation> bound(operation);
  if (!bound) return E_FAIL;
  HRESULT hr = bound->SetScanner(this);
  // Both settings are handed over on every write, because the pooled operations were made before
  // Start read them from the component and a later Start may change them.
  if (SUCCEEDED(hr)) hr = operation->SetTrackingMode(m_trackingWrites);
  if (SUCCEEDED(hr)) hr = operation->SetAutoUpdateCache(m_writeAutoUpdateCache);
  if (FAILED(hr)) {
    // A pooled operation never keeps the scanner: the two would hold each other for ever.
    bound->SetScanner(nullptr);
    return hr;
  }
  const HRESULT prepared = operation->Prepare(source, count, serverHandles, items);
  hr = prepared;
  if (SUCCEEDED(prepared)) {
    hr = ExecuteWriteOn(operation, nullptr, count, values, qualityPresent, qualities, timeStampPresent, timeStamps,
                        errors);
    // As in RunRead, a clean run does not hide an S_FALSE from the preparation.
    if (hr == S_OK) hr = prepared;
  }
  bound->SetScanner(nullptr);
  return hr;
}
