#include "runtime/core/tags/ChannelEntries.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <utility>

namespace {

bool Before(const IKeldaTag* a, const IKeldaTag* b) { return std::less<const IKeldaTag*>()(a, b); }

}  // namespace

HRESULT CChannelEntries::QueueAddition(IKeldaTag* tag, DWORD key) { return Queue(tag, key, EChange::kAdd); }

HRESULT CChannelEntries::QueueRemoval(IKeldaTag* tag, DWORD key) { return Queue(tag, key, EChange::kRemove); }

HRESULT CChannelEntries::QueueTagRemoval(IKeldaTag* tag) { return Queue(tag, 0, EChange::kRemoveTag); }

HRESULT CChannelEntries::Queue(IKeldaTag* tag, DWORD key, EChange change) {
  try {
    m_log.push_back(SChange{tag, key, change});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (m_log.size() >= m_foldAt) {
    Fold();
    m_foldAt = NextFold();
  }
  return S_OK;
}

size_t CChannelEntries::NextFold() const {
  // Also twice the current entries: a batch that adds or removes every item folds at most once.
  return std::max({m_minimumFold, 2 * m_log.size(), 2 * m_current.size()});
}

void CChannelEntries::SortByKey(size_t begin, size_t end) {
  const auto byKey = [](const SChange& a, const SChange& b) { return a.key < b.key; };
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
  const auto byTag = [](const SChange& a, const SChange& b) { return Before(a.tag.p, b.tag.p); };
  const auto middle = m_log.begin() + static_cast<std::ptrdiff_t>(m_folded);
  if (!std::is_sorted(middle, m_log.end(), byTag)) std::stable_sort(middle, m_log.end(), byTag);
  if (middle != m_log.begin() && byTag(*middle, *(middle - 1))) std::inplace_merge(m_log.begin(), middle, m_log.end(), byTag);
  // Compacted in place: what a run keeps is never more than the run, so it moves only forward.
  const auto keep = [this](size_t from, size_t& to) {
    if (from != to) m_log[to] = std::move(m_log[from]);
    ++to;
  };
  const size_t size = m_log.size();
  size_t kept = 0;
  for (size_t begin = 0; begin < size;) {
    const IKeldaTag* tag = m_log[begin].tag.p;
    size_t end = begin + 1;
    while (end < size && m_log[end].tag.p == tag) ++end;
    size_t from = begin;
    bool cleared = false;
    for (size_t index = end; index-- > begin;) {
      if (m_log[index].change == EChange::kRemoveTag) {
        from = index + 1;
        cleared = true;
        break;
      }
    }
    if (cleared) keep(from - 1, kept);
    SortByKey(from, end);
    for (size_t index = from; index < end; ++index) {
      if (index + 1 < end && m_log[index + 1].key == m_log[index].key) continue;
      // After the tag's removal a key's removal finds nothing left to take.
      if (cleared && m_log[index].change == EChange::kRemove) continue;
      keep(index, kept);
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
  for (const SChange& change : m_log) additions += change.change == EChange::kAdd ? 1 : 0;
  std::vector<SEntry> merged;
  try {
    merged.reserve(m_current.size() + additions);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Both sequences are in (tag, key) order; within the reserve, so nothing below allocates.
  auto current = m_current.begin();
  const auto currentEnd = m_current.end();
  const auto keepCurrentWhile = [&](auto&& condition) {
    for (; current != currentEnd && condition(*current); ++current) merged.push_back(std::move(*current));
  };
  for (size_t index = 0; index < m_log.size();) {
    const IKeldaTag* tag = m_log[index].tag.p;
    keepCurrentWhile([&](const SEntry& entry) { return Before(entry.tag.p, tag); });
    const auto ofTag = [&] { return current != currentEnd && current->tag.p == tag; };
    if (m_log[index].change == EChange::kRemoveTag) {
      while (ofTag()) ++current;
      ++index;
    }
    for (; index < m_log.size() && m_log[index].tag.p == tag; ++index) {
      SChange& change = m_log[index];
      keepCurrentWhile([&](const SEntry& entry) { return entry.tag.p == tag && entry.key < change.key; });
      const bool present = ofTag() && current->key == change.key;
      if (change.change == EChange::kAdd)
        merged.push_back(present ? std::move(*current) : SEntry{std::move(change.tag), change.key});
      if (present) ++current;
    }
    keepCurrentWhile([&](const SEntry& entry) { return entry.tag.p == tag; });
  }
  keepCurrentWhile([](const SEntry&) { return true; });
  // A large removal gives its room back.
  if (merged.capacity() > 2 * merged.size() + 64) {
    try {
      merged.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
  }
  // The removed entries' references go with the old array.
  m_current.swap(merged);
  m_log.clear();
  m_folded = 0;
  m_foldAt = NextFold();
  return S_OK;
}
