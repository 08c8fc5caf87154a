/*
 * Turns the positions of a request, or a plain list of tags and keys, into sorted entries and
 * prepares each tag once with all its keys. Prepare has Collect fetch the items from the group and
 * add them, Entries sort and merge the additions, and the derived class's PrepareTag take each
 * tag's run of keys. SetEntries goes the same way without a group. Methods call each other with
 * the lock held, which works because a critical section can be entered again by its owner.
 */
#include "runtime/core/tags/OPCOperation.h"

#include <algorithm>
#include <functional>

#include "runtime/core/util/ReadLock.h"
#include "runtime/core/util/WriteLock.h"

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
  ClearEntries();
}

STDMETHODIMP COPCOperation::SetScanner(IKeldaScanner* scanner) {
  CWriteLock lock(&m_lock);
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

void COPCOperation::ClearEntries() {
  // Both lists go together: the raw tag pointers in m_entries rely on the references held in
  // m_added.
  m_added.clear();
  m_entries.clear();
  m_positions.clear();
  m_sorted = true;
}

void COPCOperation::Add(IKeldaTag* tag, DWORD key, DWORD position) {
  m_added.push_back({CComPtr<IKeldaTag>(tag), key, position});
  m_sorted = false;
}

// Sorts the additions and merges equal pairs, each entry owning the range [first, end) of
// m_positions. With tag A before B, adding (A, 0) at 0, (B, 0) at 1 and (A, 0) at 2 gives the
// positions 0, 2, 1 and the entries A [0, 2) and B [2, 3).
const std::vector<COPCOperation::SEntry>& COPCOperation::Entries() {
  if (m_sorted) return m_entries;
  // Stable: the positions of one key stay in the order added.
  std::stable_sort(m_added.begin(), m_added.end(), [](const SAdded& a, const SAdded& b) {
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    if (a.tag.p != b.tag.p) return std::less<IKeldaTag*>()(a.tag.p, b.tag.p);
    return a.key < b.key;
  });
  m_entries.clear();
  m_positions.clear();
  for (const SAdded& added : m_added) {
    if (m_entries.empty() || m_entries.back().tag != added.tag.p || m_entries.back().key != added.key) {
      const auto end = static_cast<DWORD>(m_positions.size());
      m_entries.push_back({added.tag.p, added.key, end, end});
    }
    // The entry itself stays, with an empty range, so its key is still prepared.
    if (added.position == kNoPosition) continue;
    m_positions.push_back(added.position);
    ++m_entries.back().end;
  }
  m_sorted = true;
  return m_entries;
}

STDMETHODIMP COPCOperation::AddEntry(IKeldaTag* tag, DWORD key) {
  if (tag == nullptr) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  Add(tag, key, kNoPosition);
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
  Add(tag, key, index);
  return S_OK;
}

STDMETHODIMP COPCOperation::ResetEntries(DWORD count, IKeldaTag** tags, const DWORD* keys) {
  if (count > 0 && (tags == nullptr || keys == nullptr)) return E_INVALIDARG;
  CWriteLock lock(&m_lock);
  Reset();
  bool failed = false;
  // A null tag is left out and the rest are added; the 1 returned for it is S_FALSE, a success
  // code, so SetEntries goes on.
  for (DWORD i = 0; i < count; ++i) failed |= FAILED(AddEntry(tags[i], keys[i]));
  return failed ? 1 : 0;
}

STDMETHODIMP COPCOperation::SetEntries(DWORD count, IKeldaTag** tags, const DWORD* keys) {
  CWriteLock lock(&m_lock);
  const HRESULT hr = ResetEntries(count, tags, keys);
  if (FAILED(hr)) return hr;
  // The null source makes Collect keep the entries just added. They carry no positions, so the
  // empty m_errors is never indexed when a tag fails.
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
    ClearEntries();
  }
  m_clientHandles.assign(count, 0);
  m_items.resize(count);
  m_errors.assign(count, S_OK);
  bool failed = false;
  for (DWORD i = 0; i < count; ++i) {
    CComPtr<IKeldaItem> item;
    // Without a source no position can be asked for: each is refused instead.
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
  const std::vector<SEntry>& entries = Entries();
  std::vector<DWORD> keys;
  for (size_t first = 0; first < entries.size();) {
    IKeldaTag* tag = entries[first].tag;
    size_t end = first;
    keys.clear();
    for (; end < entries.size() && entries[end].tag == tag; ++end) keys.push_back(entries[end].key);
    const HRESULT hr = PrepareTag(tag, static_cast<DWORD>(keys.size()), keys.data());
    if (FAILED(hr)) {
      // A failing tag marks only its own positions, keeps errors already there, and does not stop
      // the tags after it.
      for (size_t i = first; i < end; ++i)
        for (DWORD p : Positions(entries[i]))
          if (SUCCEEDED(m_errors[p])) m_errors[p] = hr;
      result = S_FALSE;
    }
    first = end;
  }
  return result;
}
