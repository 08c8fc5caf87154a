#include "runtime/core/TagTable.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

#include "runtime/core/CoreUtils.h"

namespace {

constexpr size_t kMinimumCapacity = 16;

// Grows past four fifths full: 100,000 tags still fit in 131,072 slots.
bool OverFull(size_t size, size_t capacity) { return size * 5 > capacity * 4; }

}  // namespace

CTagTable::~CTagTable() { Clear(); }

void CTagTable::Clear() {
  for (size_t slot = 0; slot < m_capacity; ++slot)
    if (m_slots[slot].word != 0) TagOf(m_slots[slot])->Release();
  m_slots.reset();
  m_capacity = 0;
  m_size = 0;
}

size_t CTagTable::Hash(std::wstring_view itemID) { return std::hash<std::wstring_view>{}(itemID); }

size_t CTagTable::FreeSlot() const {
  size_t slot = 0;
  while (m_slots[slot].word != 0) ++slot;
  return slot;
}

void CTagTable::Place(SSlot&& entry) {
  size_t slot = Hash(entry.itemID.View()) & (m_capacity - 1);
  while (m_slots[slot].word != 0) slot = Next(slot);
  m_slots[slot].itemID = std::move(entry.itemID);
  m_slots[slot].word = entry.word;
  entry.word = 0;
  ++m_size;
}

HRESULT CTagTable::Rehash(size_t capacity) {
  std::unique_ptr<SSlot[]> slots(new (std::nothrow) SSlot[capacity]);
  if (!slots) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::unique_ptr<SSlot[]> old = std::move(m_slots);
  const size_t oldCapacity = m_capacity;
  m_slots = std::move(slots);
  m_capacity = capacity;
  const size_t count = m_size;
  m_size = 0;
  if (count == 0) return S_OK;
  // Starting after a free slot moves each run whole and in order, so equal IDs keep their order.
  size_t start = 0;
  while (old[start].word != 0) ++start;
  for (size_t step = 1; step <= oldCapacity; ++step) {
    SSlot& entry = old[(start + step) & (oldCapacity - 1)];
    if (entry.word != 0) Place(std::move(entry));
  }
  return S_OK;
}

HRESULT CTagTable::Insert(CSharedText itemID, IKeldaTag* tag) {
  const auto address = reinterpret_cast<std::uintptr_t>(tag);
  // The mark needs the address's top bits free, as user-space addresses leave them.
  if (tag == nullptr || (address & kMarkMask) != 0) return E_INVALIDARG;
  if (m_capacity == 0 || OverFull(m_size + 1, m_capacity)) {
    const HRESULT hr = Rehash(m_capacity == 0 ? kMinimumCapacity : m_capacity * 2);
    if (FAILED(hr)) return hr;
  }
  const std::uintptr_t mark = Mark(Hash(itemID.View()));
  tag->AddRef();
  Place(SSlot{std::move(itemID), address | mark});
  return S_OK;
}

bool CTagTable::Erase(std::wstring_view itemID, IKeldaTag* tag, SEntry* erased) {
  if (m_size == 0) return false;
  const size_t hash = Hash(itemID);
  size_t hole = hash & (m_capacity - 1);
  for (;; hole = Next(hole)) {
    const SSlot& entry = m_slots[hole];
    if (entry.word == 0) return false;
    if (TagOf(entry) == tag && entry.itemID.View() == itemID) break;
  }
  erased->itemID = std::move(m_slots[hole].itemID);
  erased->tag.Attach(tag);  // the table's reference
  m_slots[hole] = SSlot{};
  --m_size;
  // Backward shift: each later entry of the run that may stand in the hole moves into it, so that
  // no free slot is left between an entry and its home, and entries keep their relative order.
  const size_t mask = m_capacity - 1;
  for (size_t slot = Next(hole); m_slots[slot].word != 0; slot = Next(slot)) {
    const size_t home = Hash(m_slots[slot].itemID.View()) & mask;
    if (((slot - home) & mask) >= ((slot - hole) & mask)) {
      m_slots[hole] = std::move(m_slots[slot]);
      m_slots[slot] = SSlot{};
      hole = slot;
    }
  }
  // Shrinks once under an eighth full; a failed shrink keeps the larger table.
  if (m_capacity > kMinimumCapacity && m_size * 8 < m_capacity) Rehash(m_capacity / 2);
  return true;
}

void CTagTable::SortByItemID(std::vector<SEntry>* entries) {
  std::stable_sort(entries->begin(), entries->end(),
                   [](const SEntry& a, const SEntry& b) { return a.itemID.View() < b.itemID.View(); });
}

std::vector<size_t> CTagTable::SlotsByItemID() const {
  // Sorts plain records that point at the texts: no reference counts move while sorting, and a
  // comparison reads the two texts and nothing else.
  struct SKey {
    const wchar_t* text;
    size_t length;
    size_t slot;
  };
  std::vector<SKey> keys;
  keys.reserve(m_size);
  if (m_size != 0) {
    const size_t start = FreeSlot();
    for (size_t step = 1; step <= m_capacity; ++step) {
      const size_t slot = (start + step) & (m_capacity - 1);
      if (m_slots[slot].word == 0) continue;
      const std::wstring_view text = m_slots[slot].itemID.View();
      keys.push_back(SKey{text.data(), text.size(), slot});
    }
  }
  // Stable: table order keeps the tags of one ID in insertion order.
  std::stable_sort(keys.begin(), keys.end(), [](const SKey& a, const SKey& b) {
    return std::wstring_view(a.text, a.length) < std::wstring_view(b.text, b.length);
  });
  std::vector<size_t> slots;
  slots.reserve(keys.size());
  for (const SKey& key : keys) slots.push_back(key.slot);
  return slots;
}

std::vector<CTagTable::SEntry> CTagTable::Ordered() const {
  std::vector<SEntry> entries;
  entries.reserve(m_size);
  for (const size_t slot : SlotsByItemID()) entries.push_back(SEntry{m_slots[slot].itemID, TagOf(m_slots[slot])});
  return entries;
}

std::vector<CTagTable::SEntry> CTagTable::TakeOrdered() {
  std::vector<SEntry> entries;
  entries.reserve(m_size);
  for (const size_t slot : SlotsByItemID()) {
    SEntry& entry = entries.emplace_back();
    entry.itemID = std::move(m_slots[slot].itemID);
    entry.tag.Attach(TagOf(m_slots[slot]));  // the table's reference
    m_slots[slot].word = 0;
  }
  m_slots.reset();
  m_capacity = 0;
  m_size = 0;
  return entries;
}
