#include "runtime/core/tags/ChannelEntries.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <utility>

namespace {

bool Before(const IKeldaTag* a, const IKeldaTag* b) { return std::less<const IKeldaTag*>()(a, b); }

}  // namespace

CChannelEntries::~CChannelEntries() {
  for (const SChange change : m_log) Drop(change);
  for (IKeldaTag* tag : m_tags) tag->Release();
}

void CChannelEntries::Drop(SChange change) {
  TagOf(change)->Release();
  Handed(change);
}

void CChannelEntries::Handed(SChange change) {
  if (HasLargeKey(change)) delete LargeKeyOf(change);
}

HRESULT CChannelEntries::QueueAddition(IKeldaTag* tag, DWORD key) { return Queue(tag, key, EChange::kAdd); }

HRESULT CChannelEntries::QueueRemoval(IKeldaTag* tag, DWORD key) { return Queue(tag, key, EChange::kRemove); }

HRESULT CChannelEntries::QueueTagRemoval(IKeldaTag* tag) { return Queue(tag, 0, EChange::kRemoveTag); }

HRESULT CChannelEntries::Queue(IKeldaTag* tag, DWORD key, EChange change) {
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(tag);
  // An address of user space with its alignment's low bits clear fits.
  if ((address & 7) != 0 || (address >> (kKeyShift + 1)) != 0) return E_INVALIDARG;
  std::uint64_t keyBits = key;
  if (key >= kLargeKey) {
    SLargeKey* const node = new (std::nothrow) SLargeKey{tag, key};
    if (node == nullptr) return E_OUTOFMEMORY;
    address = reinterpret_cast<std::uintptr_t>(node);
    keyBits = kLargeKey;
  }
  const SChange queued{keyBits << kKeyShift | (address >> 1) | static_cast<std::uint64_t>(change)};
  try {
    m_log.push_back(queued);
  } catch (const std::bad_alloc&) {
    Handed(queued);
    return E_OUTOFMEMORY;
  }
  tag->AddRef();
  if (m_log.size() >= m_foldAt) {
    Fold();
    m_foldAt = NextFold();
  }
  return S_OK;
}

size_t CChannelEntries::NextFold() const {
  // Also twice the current entries: a batch that adds or removes every item folds at most once.
  return std::max({m_minimumFold, 2 * m_log.size(), 2 * m_tags.size()});
}

void CChannelEntries::SortByKey(size_t begin, size_t end) {
  const auto byKey = [](SChange a, SChange b) { return KeyOf(a) < KeyOf(b); };
  // A tag's run is mostly one change or a few: sorted in place, without the buffer that
  // stable_sort asks for even for a single element.
  if (end - begin <= 16) {
    for (size_t next = begin + 1; next < end; ++next)
      for (size_t at = next; at > begin && byKey(m_log[at], m_log[at - 1]); --at) std::swap(m_log[at], m_log[at - 1]);
    return;
  }
  std::stable_sort(m_log.begin() + static_cast<std::ptrdiff_t>(begin), m_log.begin() + static_cast<std::ptrdiff_t>(end),
                   byKey);
}

void CChannelEntries::Fold() {
  if (m_folded == m_log.size()) return;
  // Stable throughout: a tag's changes keep their call order, which decides which one wins. Only
  // what came since the last fold is sorted (a batch of tags made one after another often comes in
  // order already), then merged behind the folded part's changes of the same tag.
  const auto byTag = [](SChange a, SChange b) { return Before(TagOf(a), TagOf(b)); };
  const auto middle = m_log.begin() + static_cast<std::ptrdiff_t>(m_folded);
  if (!std::is_sorted(middle, m_log.end(), byTag)) std::stable_sort(middle, m_log.end(), byTag);
  if (middle != m_log.begin() && byTag(*middle, *(middle - 1))) std::inplace_merge(m_log.begin(), middle, m_log.end(), byTag);
  // Compacted in place: what a run keeps is never more than the run, so it moves only forward, over
  // changes already kept or dropped (a dropped change gives its reference back).
  size_t kept = 0;
  const auto keep = [this, &kept](size_t from) { m_log[kept++] = m_log[from]; };
  const auto drop = [this](size_t from) { Drop(m_log[from]); };
  const size_t size = m_log.size();
  for (size_t begin = 0; begin < size;) {
    const IKeldaTag* tag = TagOf(m_log[begin]);
    size_t end = begin + 1;
    while (end < size && TagOf(m_log[end]) == tag) ++end;
    size_t from = begin;
    bool cleared = false;
    for (size_t index = end; index-- > begin;) {
      if (ChangeOf(m_log[index]) == EChange::kRemoveTag) {
        from = index + 1;
        cleared = true;
        break;
      }
    }
    if (cleared) {
      for (size_t index = begin; index + 1 < from; ++index) drop(index);
      keep(from - 1);
    }
    SortByKey(from, end);
    for (size_t index = from; index < end; ++index) {
      // After the tag's removal a key's removal finds nothing left to take.
      const bool superseded = index + 1 < end && KeyOf(m_log[index + 1]) == KeyOf(m_log[index]);
      if (superseded || (cleared && ChangeOf(m_log[index]) == EChange::kRemove))
        drop(index);
      else
        keep(index);
    }
    begin = end;
  }
  m_log.resize(kept);
  m_folded = kept;
}

HRESULT CChannelEntries::Apply() {
  if (m_log.empty()) return S_OK;
  Fold();
  size_t additions = 0;
  bool keyed = !m_keys.empty();
  for (const SChange change : m_log) {
    if (ChangeOf(change) != EChange::kAdd) continue;
    ++additions;
    keyed |= KeyOf(change) != 0;
  }
  std::vector<IKeldaTag*> tags;
  std::vector<DWORD> keys;
  try {
    tags.reserve(m_tags.size() + additions);
    if (keyed) keys.reserve(m_tags.size() + additions);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Both sequences are in (tag, key) order; within the reserve, so nothing below allocates. An
  // entry that moves to the new arrays takes its reference along and leaves null behind, in the
  // log or in the old array; what is left there goes when the merge is done.
  bool anyKey = false;
  const auto push = [&](IKeldaTag* tag, DWORD key) {
    tags.push_back(tag);
    if (keyed) keys.push_back(key);
    anyKey |= key != 0;
  };
  size_t current = 0;
  const size_t currentEnd = m_tags.size();
  const auto keepCurrentWhile = [&](auto&& condition) {
    for (; current != currentEnd && condition(current); ++current) {
      push(m_tags[current], KeyAt(current));
      m_tags[current] = nullptr;
    }
  };
  for (size_t index = 0; index < m_log.size();) {
    IKeldaTag* const tag = TagOf(m_log[index]);
    keepCurrentWhile([&](size_t at) { return Before(m_tags[at], tag); });
    const auto ofTag = [&] { return current != currentEnd && m_tags[current] == tag; };
    if (ChangeOf(m_log[index]) == EChange::kRemoveTag) {
      while (ofTag()) ++current;
      ++index;
    }
    for (; index < m_log.size() && TagOf(m_log[index]) == tag; ++index) {
      SChange& change = m_log[index];
      const DWORD key = KeyOf(change);
      keepCurrentWhile([&](size_t at) { return m_tags[at] == tag && KeyAt(at) < key; });
      const bool present = ofTag() && KeyAt(current) == key;
      if (ChangeOf(change) == EChange::kAdd) {
        push(tag, key);
        if (present) {
          m_tags[current] = nullptr;
        } else {
          Handed(change);
          change.word = 0;
        }
      }
      if (present) ++current;
    }
    keepCurrentWhile([&](size_t at) { return m_tags[at] == tag; });
  }
  keepCurrentWhile([](size_t) { return true; });
  // A large removal gives its room back.
  if (tags.capacity() > 2 * tags.size() + 64) {
    try {
      tags.shrink_to_fit();
      keys.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
  }
  // Keys left all 0 need no array.
  if (!anyKey) std::vector<DWORD>().swap(keys);
  // The references of the log and of the removed entries go as they always went: the log's first.
  for (const SChange change : m_log)
    if (change.word != 0) Drop(change);
  m_log.clear();
  for (IKeldaTag* removed : m_tags)
    if (removed != nullptr) removed->Release();
  m_tags.swap(tags);
  m_keys.swap(keys);
  m_folded = 0;
  m_foldAt = NextFold();
  return S_OK;
}

std::vector<CChannelEntries::SEntry> CChannelEntries::Current() const {
  std::vector<SEntry> entries;
  try {
    entries.reserve(m_tags.size());
  } catch (const std::bad_alloc&) {
    return entries;
  }
  for (size_t index = 0; index < m_tags.size(); ++index) entries.push_back(SEntry{m_tags[index], KeyAt(index)});
  return entries;
}
