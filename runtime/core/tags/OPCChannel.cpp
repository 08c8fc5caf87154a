#include "runtime/core/tags/OPCChannel.h"

#include <algorithm>
#include <new>
#include <vector>

#include "runtime/core/util/CoreUtils.h"
#include "runtime/core/util/Counters.h"
#include "runtime/core/scheduling/ProcessSchedulers.h"
#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

COPCChannel::COPCChannel() {
  InitializeCriticalSection(&m_itemLock);
  InitializeCriticalSection(&m_refreshLock);
  InitializeCriticalSection(&m_pendingLock);
  m_trigger.Create(TRUE);
  ObjectCount(kObjectChannel).Raise();
}

COPCChannel::~COPCChannel() {
  m_trigger.Close();
  m_readOperation.Release();
  m_scanner.Release();
  DeleteCriticalSection(&m_pendingLock);
  DeleteCriticalSection(&m_refreshLock);
  DeleteCriticalSection(&m_itemLock);
  ObjectCount(kObjectChannel).Lower();
}

STDMETHODIMP COPCChannel::Start() {
  CComPtr<IKeldaScanner> scanner = ScannerRef();
  if (!scanner) return E_FAIL;
  CComPtr<IKeldaReadOperation> operation;
  const HRESULT hr = scanner->CreateReadOperationPublic(&operation);
  if (FAILED(hr)) return hr;
  if (!operation) return E_FAIL;
  // No pass can run before the task exists, so the operation is in place without a lock. It is
  // bound by the first pass: Start runs under the scanner lock, which must not come before an
  // operation's lock.
  m_readOperation = operation;
  if (ScheduleRefresh()) return S_OK;
  m_readOperation.Release();
  return E_FAIL;
}

HRESULT COPCChannel::BindReadOperation() {
  if (m_operationBound) return S_OK;
  if (!m_readOperation) return E_FAIL;
  CComQIPtr<IKeldaOperation> bound(m_readOperation);
  if (!bound) return E_NOINTERFACE;
  HRESULT hr = bound->SetScanner(ScannerRef());
  if (SUCCEEDED(hr)) hr = m_readOperation->SetItemIDText(m_name.c_str());
  if (FAILED(hr)) {
    bound->SetScanner(nullptr);
    return hr;
  }
  m_operationBound = true;
  return S_OK;
}

STDMETHODIMP COPCChannel::SetScanner(IKeldaScanner* scanner) {
  CComPtr<IKeldaScanner> previous;  // released after the lock is left
  CWriteLock lock(&m_pendingLock);
  if (m_scanner.p == scanner) return S_OK;
  previous = std::move(m_scanner);
  m_scanner = scanner;
  return S_OK;
}

CComPtr<IKeldaScanner> COPCChannel::ScannerRef() {
  CReadLock lock(&m_pendingLock);
  return m_scanner;
}

STDMETHODIMP COPCChannel::SetUpdateRate(DWORD rate) {
  m_updateRate = rate < kMinimumUpdateRate ? kMinimumUpdateRate : rate;
  return S_OK;
}

STDMETHODIMP COPCChannel::SetName(LPCWSTR name) {
  m_name = name != nullptr ? name : L"";
  return S_OK;
}

STDMETHODIMP COPCChannel::GetUpdateRate(DWORD* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = m_updateRate;
  return S_OK;
}

STDMETHODIMP COPCChannel::GetItemCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  CReadLock lock(&m_itemLock);
  if (!m_running || m_stopped) return S_FALSE;
  // The queued additions count too: tags join between two passes by the thousand when a group is
  // activated, and a count of the current entries alone would let one channel take them all.
  const size_t entries = m_entries.Size() + m_queuedAdditions.load(std::memory_order_relaxed);
  *count = static_cast<DWORD>(std::min<size_t>(entries, 0xFFFFFFFF));
  return S_OK;
}

STDMETHODIMP COPCChannel::AddItem(IKeldaTag* tag, DWORD key) {
  if (tag == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_pendingLock);
  // A stopped channel polls no more: an entry taken here would never be read, and its tag would
  // show its last value as current. E_ABORT sends the tag to a live channel.
  if (m_stopped) return E_ABORT;
  // Also when the pair is current: the addition undoes a removal queued before it.
  if (m_entries.QueueAddition(tag, key) != S_OK) return TrackOutOfMemory(E_OUTOFMEMORY);
  m_queuedAdditions.fetch_add(1, std::memory_order_relaxed);
  return S_OK;
}

STDMETHODIMP COPCChannel::RemoveItem(IKeldaTag* tag, DWORD key) {
  if (tag == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_pendingLock);
  return m_entries.QueueRemoval(tag, key) == S_OK ? S_OK : TrackOutOfMemory(E_OUTOFMEMORY);
}

STDMETHODIMP COPCChannel::RemoveTag(IKeldaTag* tag) {
  if (tag == nullptr) return E_INVALIDARG;
  CWriteLock pending(&m_pendingLock);
  // Even with nothing current to remove, the next pass counts as a change, so a channel whose
  // only queued entries were withdrawn stops instead of polling nothing for ever.
  return m_entries.QueueTagRemoval(tag) == S_OK ? S_OK : TrackOutOfMemory(E_OUTOFMEMORY);
}

STDMETHODIMP COPCChannel::Trigger() {
  m_trigger.Set();
  return S_OK;
}

HRESULT COPCChannel::RunRead() {
  if (!m_readOperation) return E_FAIL;
  return m_readOperation->Refresh();
}

HRESULT COPCChannel::Snapshot() {
  std::vector<CChannelEntries::SEntry> held;  // the tags live through the hand-over without the lock
  {
    CReadLock lock(&m_itemLock);
    held = m_entries.Current();
    if (held.size() != m_entries.Size()) return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  std::vector<IKeldaTag*> tags;
  std::vector<DWORD> keys;
  try {
    tags.reserve(held.size());
    keys.reserve(held.size());
  } catch (const std::bad_alloc&) {
    return TrackOutOfMemory(E_OUTOFMEMORY);
  }
  for (const CChannelEntries::SEntry& entry : held) {
    tags.push_back(entry.tag);
    keys.push_back(entry.key);
  }
  if (!m_readOperation) return E_FAIL;
  return m_readOperation->SetEntries(static_cast<DWORD>(tags.size()), tags.data(), keys.data());
}

HRESULT COPCChannel::ApplyPendingChanges(bool* changed, bool* active) {
  *changed = true;
  *active = m_running;
  {
    CWriteLock pending(&m_pendingLock);
    CWriteLock items(&m_itemLock);
    if (!m_entries.HasQueued()) {
      m_queuedAdditions.store(0, std::memory_order_relaxed);
      *changed = false;
      if (*active && m_entries.Size() == 0) *active = false;
      return S_FALSE;
    }
    // Left queued for the next pass when there is no room for the new entries.
    if (FAILED(m_entries.Apply())) return TrackOutOfMemory(E_OUTOFMEMORY);
    m_queuedAdditions.store(0, std::memory_order_relaxed);
    *active = m_entries.Size() != 0;
    // Decided under the pending lock, so no AddItem slips in between the decision and the stop.
    if (!*active) m_stopped = true;
  }
  return *active ? S_OK : Stop();
}

HRESULT COPCChannel::Stop() {
  CancelRefresh();
  if (m_readOperation && m_operationBound) {
    CComQIPtr<IKeldaOperation> bound(m_readOperation);
    if (bound) bound->SetScanner(nullptr);
  }
  m_readOperation.Release();
  m_operationBound = false;
  CComPtr<IKeldaScanner> scanner;
  {
    CWriteLock lock(&m_pendingLock);
    m_stopped = true;
    scanner = std::move(m_scanner);
  }
  if (scanner) scanner->ReleaseChannel(m_name.c_str(), this);
  m_running = false;
  return S_OK;
}

HRESULT COPCChannel::RefreshPass() {
  CComPtr<IKeldaChannel> self(this);
  if (CComPtr<IKeldaScanner> scanner = ScannerRef()) scanner->WaitWhilePaused();
  CWriteLock lock(&m_refreshLock);
  if (m_stopped) return S_FALSE;
  HRESULT hr = BindReadOperation();
  if (FAILED(hr)) return hr;
  bool changed = false;
  bool active = false;
  hr = ApplyPendingChanges(&changed, &active);
  if (FAILED(hr) || !active) return hr;
  if (m_trigger.IsSignaled()) {
    m_trigger.Reset();
    hr = Snapshot();
  } else if (changed) {
    hr = Snapshot();
  }
  if (FAILED(hr)) return hr;
  return RunRead();
}

DWORD COPCChannel::RefreshCallback(void* context) {
  static_cast<COPCChannel*>(context)->RefreshPass();
  return 0;
}

bool COPCChannel::ScheduleRefresh() {
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  DWORD handle = 0;
  const bool added = scheduler != nullptr &&
                     scheduler->AddTimedCallback(&COPCChannel::RefreshCallback, this, nullptr, m_updateRate, &handle,
                                                 GetUnknown()) != FALSE;
  m_refreshTask = added ? handle : 0;
  m_running = added;
  return added;
}

bool COPCChannel::CancelRefresh() {
  const DWORD handle = m_refreshTask.exchange(0);
  CTaskScheduler* scheduler = GetTaskScheduler(kDAScheduler);
  return handle != 0 && scheduler != nullptr && scheduler->RemoveTask(handle) != FALSE;
}
