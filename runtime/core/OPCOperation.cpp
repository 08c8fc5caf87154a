/*
 * Turns the positions of a request into work grouped by tag and cache key, so a tag asked for at
 * several positions is prepared once. Prepare runs Collect, which gets items from the source group
 * and files them through AddPosition, then hands each tag to the derived PrepareTag. SetEntries
 * starts from tags and keys instead and has no positions. Methods call each other with m_lock
 * held, which relies on a critical section letting its owner enter again.
 */
#include "runtime/core/OPCOperation.h"

#include "runtime/core/ReadLock.h"
#include "runtime/core/WriteLock.h"

COPCOperation::COPCOperation() { InitializeCriticalSection(&m_lock); }

COPCOperation::~COPCOperation() {
  Reset();
  m_scanner.Release();
  DeleteCriticalSection(&m_lock);
}

void COPCOperation::Reset() {
  m_clientHandles.clear();
  m_items.clear();
  m_errors.clear();
  m_source.Release();
  m_localeID = 0;
  m_entries.clear();
}

STDMETHODIMP COPCOperation::SetScanner(IKeldaScanner* scanner) {
  CWriteLock lock(&m_lock);
  // Detaching the scanner also ends the request: the tags, items and group it referenced are
  // released.
  if (scanner == nullptr) Reset();
  m_scanner = scanner;
  return S_OK;
}

STDMETHODIMP COPCOperation::GetRunSource(IUnknown** runSource) {
  if (runSource == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  *runSource = m_runSource;
  return S_OK;
}

STDMETHODIMP COPCOperation::GetScanner(IKeldaScanner** scanner) {
  if (scanner == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  return m_scanner.CopyTo(scanner);
}

HRESULT COPCOperation::GetLocale(LCID* locale) {
  if (locale == nullptr) return E_POINTER;
  CReadLock lock(&m_lock);
  *locale = m_localeID;
  return S_OK;
}

std::vector<DWORD>* COPCOperation::FindOrAddEntry(IKeldaTag* tag, DWORD key) {
  // The entry's own reference keeps the tag alive while its raw address serves as the map key.
  // Positions 0 and 2 with the same tag and key end up in one vector, {0, 2}.
  STagEntry& entry = m_entries[tag];
  if (!entry.tag) entry.tag = tag;
  return &entry.keys[key];
}

STDMETHODIMP COPCOperation::AddEntry(IKeldaTag* tag, DWORD key) {
  if (tag == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  FindOrAddEntry(tag, key);
  return S_OK;
}

STDMETHODIMP COPCOperation::AddPosition(DWORD index, IKeldaItem* item) {
  if (item == nullptr) return E_INVALIDARG;
  CComPtr<IKeldaTag> tag;
  HRESULT hr = item->GetTag(&tag);
  if (FAILED(hr)) return hr;
  if (!tag) return E_POINTER;
  DWORD key = 0;
  hr = item->GetCacheKey(&key);
  if (FAILED(hr)) return hr;
  CWriteLock lock(&m_lock);
  FindOrAddEntry(tag, key)->push_back(index);
  return S_OK;
}

STDMETHODIMP COPCOperation::ResetEntries(DWORD count, IKeldaTag** tags, const DWORD* keys) {
  if (count > 0 && (tags == nullptr || keys == nullptr)) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  Reset();
  bool failed = false;
  for (DWORD i = 0; i < count; ++i) failed |= FAILED(AddEntry(tags[i], keys[i]));
  // 1 is S_FALSE, a success code: a null tag is skipped and the others stay, so SetEntries still
  // goes on to Prepare.
  return failed ? 1 : 0;
}

STDMETHODIMP COPCOperation::SetEntries(DWORD count, IKeldaTag** tags, const DWORD* keys) {
  CWriteLock lock(&m_lock);
  const HRESULT hr = ResetEntries(count, tags, keys);
  if (FAILED(hr)) return hr;
  // The null source makes Collect keep the entries just set. They hold no positions, so the empty
  // m_errors is never indexed for them.
  return COPCOperation::Prepare(nullptr, 0, nullptr, nullptr);
}

HRESULT COPCOperation::Collect(IKeldaGroup* source, DWORD count, const DWORD* serverHandles, IKeldaItem** items) {
  m_clientHandles.clear();
  m_items.clear();
  m_errors.clear();
  m_source = source;
  m_localeID = 0;
  if (source != nullptr) {
    source->GetLocaleID(&m_localeID);
    m_entries.clear();
  }
  m_clientHandles.assign(count, 0);
  m_items.resize(count);
  m_errors.assign(count, S_OK);
  bool failed = false;
  for (DWORD i = 0; i < count; ++i) {
    CComPtr<IKeldaItem> item;
    // Without a source, each position gets E_INVALIDARG and the result is S_FALSE.
    HRESULT hr = source != nullptr ? source->GetItemAt(count, serverHandles, items, i, &m_clientHandles[i], &item)
                                   : E_INVALIDARG;
    if (SUCCEEDED(hr)) {
      m_items[i] = item;
      hr = AddPosition(i, item);
    }
    m_errors[i] = hr;
    failed |= FAILED(hr);
  }
  return failed ? S_FALSE : S_OK;
}

STDMETHODIMP COPCOperation::Prepare(IKeldaGroup* source, DWORD count, const DWORD* serverHandles,
                                    IKeldaItem** items) {
  CWriteLock lock(&m_lock);
  HRESULT result = Collect(source, count, serverHandles, items);
  if (FAILED(result)) return result;
  for (auto& [pointer, entry] : m_entries) {
    std::vector<DWORD> keys;
    for (const auto& [key, positions] : entry.keys) keys.push_back(key);
    const HRESULT hr = PrepareTag(entry.tag, static_cast<DWORD>(keys.size()), keys.data());
    if (SUCCEEDED(hr)) continue;
    // A tag's failure reaches the positions under all its keys, but an earlier error is kept. With
    // key 1 at {0, 2} and key 5 at {1}, one failed PrepareTag marks all three.
    for (const auto& [key, positions] : entry.keys)
      for (DWORD p : positions)
        if (SUCCEEDED(m_errors[p])) m_errors[p] = hr;
    result = S_FALSE;
  }
  return result;
}
