#include "runtime/da/ItemSet.h"

#include <algorithm>
#include <new>

namespace {

// The side array is merged once it is larger than this and its size squared exceeds the main one.
constexpr size_t kMinimumMerge = 64;

auto ByAddress() {
  return [](const IKeldaDAItem* a, const IKeldaDAItem* b) {
    return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
  };
}

// The position of item in a sorted array, or its end.
auto Find(const std::vector<IKeldaDAItem*>& array, IKeldaDAItem* item) {
  const auto it = std::lower_bound(array.begin(), array.end(), item, ByAddress());
  return it != array.end() && *it == item ? it : array.end();
}

}  // namespace

HRESULT CItemSet::Insert(IKeldaDAItem* item) {
  // Most items come in ascending order: they go straight to the end of the main array.
  const bool atEnd = m_sorted.empty() || Address(item) > Address(m_sorted.back());
  if (!atEnd && Find(m_sorted, item) != m_sorted.end()) return S_FALSE;
  const auto at = std::lower_bound(m_added.begin(), m_added.end(), item, ByAddress());
  if (at != m_added.end() && *at == item) return S_FALSE;
  try {
    // The main array always has room for the side one, so that a merge cannot fail.
    const size_t merged = m_sorted.size() + m_added.size() + 1;
    if (m_sorted.capacity() < merged) m_sorted.reserve(std::max(merged, m_sorted.capacity() * 2));
    if (atEnd) {
      m_sorted.push_back(item);
      return S_OK;
    }
    m_added.insert(at, item);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (m_added.size() > kMinimumMerge && m_added.size() * m_added.size() > m_sorted.size()) Merge();
  return S_OK;
}

bool CItemSet::Erase(IKeldaDAItem* item) {
  const auto inSorted = Find(m_sorted, item);
  if (inSorted != m_sorted.end()) {
    const auto index = static_cast<size_t>(inSorted - m_sorted.begin());
    m_sorted[index] = reinterpret_cast<IKeldaDAItem*>(Address(item) | 1);
    ++m_erased;
    if (m_erased * 2 > m_sorted.size()) Sweep();
    return true;
  }
  const auto inAdded = Find(m_added, item);
  if (inAdded == m_added.end()) return false;
  m_added.erase(inAdded);
  return true;
}

bool CItemSet::Contains(IKeldaDAItem* item) const {
  return Find(m_sorted, item) != m_sorted.end() || Find(m_added, item) != m_added.end();
}

void CItemSet::Reserve(size_t count) {
  try {
    // Never less than doubling: a client adding one item a call would otherwise copy the whole
    // array at every call.
    const size_t wanted = m_sorted.size() + m_added.size() + count;
    if (wanted > m_sorted.capacity()) m_sorted.reserve(std::max(wanted, m_sorted.capacity() * 2));
  } catch (const std::bad_alloc&) {
  }
}

const std::vector<IKeldaDAItem*>& CItemSet::Items() {
  if (m_erased != 0) Sweep();
  if (!m_added.empty()) Merge();
  return m_sorted;
}

void CItemSet::Sweep() {
  std::erase_if(m_sorted, IsErased);
  m_erased = 0;
  // A group emptied by a large removal gives its array back.
  if (m_sorted.empty() && m_added.empty()) std::vector<IKeldaDAItem*>().swap(m_sorted);
}

void CItemSet::Merge() {
  if (m_erased != 0) Sweep();
  // Within the capacity that Insert kept, so nothing is allocated. From the back, in place: each
  // side item's place is searched, and the main items above it move up in one block.
  size_t from = m_sorted.size();
  size_t to = from + m_added.size();
  m_sorted.resize(to);
  for (auto added = m_added.rbegin(); added != m_added.rend(); ++added) {
    const auto at = std::upper_bound(m_sorted.begin(), m_sorted.begin() + static_cast<std::ptrdiff_t>(from), *added,
                                     ByAddress());
    const auto moved = static_cast<size_t>(m_sorted.begin() + static_cast<std::ptrdiff_t>(from) - at);
    std::move_backward(at, at + static_cast<std::ptrdiff_t>(moved), m_sorted.begin() + static_cast<std::ptrdiff_t>(to));
    from -= moved;
    to -= moved;
    m_sorted[--to] = *added;
  }
  m_added.clear();
}
