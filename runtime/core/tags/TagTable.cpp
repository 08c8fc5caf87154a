#include "runtime/core/tags/TagTable.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/core/util/CoreUtils.h"

namespace {

constexpr size_t kMinimumCapacity = 16;
// How many entries ahead of those placed a rehash fetches the tags, and how many keys it reads
// together.
constexpr size_t kRehashAhead = 16;
constexpr size_t kRehashBlock = 8;

// Grows past four fifths full: 100,000 tags still fit in 131,072 slots.
bool OverFull(size_t size, size_t capacity) { return size * 5 > capacity * 4; }

}  // namespace

CTagTable::~CTagTable() { Clear(); }

void CTagTable::Drop(std::uintptr_t word, bool release) {
  IKeldaTag* const tag = TagOf(word);
  if ((word & kNodeFlag) != 0) delete NodeOf(word);
  if (release) tag->Release();
}

void CTagTable::Clear() {
  for (size_t slot = 0; slot < m_capacity; ++slot)
    if (m_slots[slot] != 0) Drop(m_slots[slot], true);
  m_slots.reset();
  m_capacity = 0;
  m_size = 0;
}

size_t CTagTable::FreeSlot() const {
  size_t slot = 0;
  while (m_slots[slot] != 0) ++slot;
  return slot;
}

void CTagTable::Place(std::uintptr_t entry, size_t hash) {
  size_t slot = hash & (m_capacity - 1);
  size_t distance = 0;
  for (; m_slots[slot] != 0; slot = Next(slot)) ++distance;
  m_slots[slot] = entry | Mark(hash) | Distance(distance);
  ++m_size;
}

HRESULT CTagTable::Rehash(size_t capacity) {
  std::unique_ptr<std::uintptr_t[]> slots(new (std::nothrow) std::uintptr_t[capacity]());
  if (!slots) return TrackOutOfMemory(E_OUTOFMEMORY);
  std::unique_ptr<std::uintptr_t[]> old = std::move(m_slots);
  const size_t oldCapacity = m_capacity;
  const int oldBits = m_capacityBits;
  const int oldMarkBits = m_markBits;
  m_slots = std::move(slots);
  m_capacity = capacity;
  m_capacityBits = std::countr_zero(capacity);
  const size_t count = m_size;
  m_size = 0;
  m_markBits = kMarkBits;
  if (count == 0) return S_OK;
  // Starting after a free slot moves each run whole and in order, so equal IDs keep their order.
  size_t start = 0;
  while (old[start] != 0) ++start;
  // Each entry's slot and word tell its home and the hash bits above it: while those cover the
  // new home and enough bits above it, no key is read.
  const int known = oldBits + oldMarkBits;
  if (known - m_capacityBits >= kLeastMarkBits) {
    m_markBits = std::min(kMarkBits, known - m_capacityBits);
    const std::uintptr_t markMask = (std::uintptr_t{1} << oldMarkBits) - 1;
    for (size_t step = 1; step <= oldCapacity; ++step) {
      const size_t slot = (start + step) & (oldCapacity - 1);
      const std::uintptr_t word = old[slot];
      if (word == 0) continue;
      const size_t distance = DistanceOf(word);
      const size_t home = (slot - distance) & (oldCapacity - 1);
      const size_t hash = distance < kFar ? home | (MarkOf(word) & markMask) << oldBits : KeyOf(word).Hash();
      Place(word & kEntryMask, hash);
    }
    return S_OK;
  }
  // Each hash is found by reading the key through its tag, scattered in memory. The tags of the
  // entries ahead are fetched while earlier ones are placed, and the keys of a block are read
  // before any is hashed, so that those reads wait together; the entries keep their order.
  std::uintptr_t ahead[kRehashAhead];
  size_t queued = 0;
  std::uintptr_t block[kRehashBlock];
  size_t filled = 0;
  const auto placeBlock = [&] {
    CItemIDView keys[kRehashBlock];
    for (size_t index = 0; index < filled; ++index) keys[index] = KeyOf(block[index]);
    for (size_t index = 0; index < filled; ++index) Place(block[index] & kEntryMask, keys[index].Hash());
    filled = 0;
  };
  const auto take = [&](std::uintptr_t word) {
    block[filled++] = word;
    if (filled == kRehashBlock) placeBlock();
  };
  for (size_t step = 1; step <= oldCapacity; ++step) {
    const std::uintptr_t word = old[(start + step) & (oldCapacity - 1)];
    if (word == 0) continue;
    const auto* const tag = reinterpret_cast<const char*>(TagOf(word));
    __builtin_prefetch(tag);
    __builtin_prefetch(tag + 64);
    std::uintptr_t& next = ahead[queued++ % kRehashAhead];
    if (queued > kRehashAhead) take(next);
    next = word;
  }
  for (size_t index = queued > kRehashAhead ? queued - kRehashAhead : 0; index < queued; ++index)
    take(ahead[index % kRehashAhead]);
  placeBlock();
  return S_OK;
}

HRESULT CTagTable::Insert(CSharedText itemID, IKeldaTag* tag) {
  const size_t hash = itemID.View().Hash();
  return InsertKeyed(&itemID, tag, hash);
}

HRESULT CTagTable::Insert(IKeldaTag* tag) {
  if (tag == nullptr) return E_INVALIDARG;
  return InsertKeyed(nullptr, tag, tag->SharedItemID().Hash());
}

HRESULT CTagTable::Insert(CSharedText itemID, IKeldaTag* tag, size_t hash) { return InsertKeyed(&itemID, tag, hash); }

HRESULT CTagTable::Insert(IKeldaTag* tag, size_t hash) { return InsertKeyed(nullptr, tag, hash); }

HRESULT CTagTable::InsertKeyed(CSharedText* itemID, IKeldaTag* tag, size_t hash) {
  const auto address = reinterpret_cast<std::uintptr_t>(tag);
  // The slot's bits beside the address need its top bits free, as user-space addresses leave
  // them, and its lowest three bits clear, as the alignment of an object with pointers does.
  if (tag == nullptr || (address & ~kAddressMask) != 0) return E_INVALIDARG;
  if (m_capacity == 0 || OverFull(m_size + 1, m_capacity)) {
    const HRESULT hr = Rehash(m_capacity == 0 ? kMinimumCapacity : m_capacity * 2);
    if (FAILED(hr)) return hr;
  }
  std::uintptr_t entry = address;
  if (itemID != nullptr && tag->SharedItemID() != CItemIDView(itemID->View())) {
    SNode* const node = new (std::nothrow) SNode{std::move(*itemID), tag};
    if (node == nullptr) return TrackOutOfMemory(E_OUTOFMEMORY);
    entry = reinterpret_cast<std::uintptr_t>(node) | kNodeFlag;
  }
  tag->AddRef();
  Place(entry, hash);
  return S_OK;
}

HRESULT CTagTable::Reserve(size_t count) {
  if (count == 0) return S_OK;
  // Beyond any memory; the bound keeps the sizing below from overflowing.
  if (count > SIZE_MAX / 8 - m_size) return E_OUTOFMEMORY;
  const size_t needed = m_size + count;
  size_t capacity = m_capacity == 0 ? kMinimumCapacity : m_capacity;
  while (OverFull(needed, capacity)) capacity *= 2;
  return capacity == m_capacity ? S_OK : Rehash(capacity);
}

bool CTagTable::Erase(const SHashedID& itemID, IKeldaTag* tag, SEntry* erased) {
  size_t hole = Locate(itemID, [tag](std::uintptr_t word) { return TagOf(word) == tag; });
  if (hole == kNone) return false;
  const std::uintptr_t word = m_slots[hole];
  erased->itemID = TakeKey(word);
  erased->tag.Attach(tag);  // the table's reference
  Drop(word, false);
  m_slots[hole] = 0;
  --m_size;
  // Backward shift: each later entry of the run that may stand in the hole moves into it, so that
  // no free slot is left between an entry and its home, and entries keep their relative order.
  const size_t mask = m_capacity - 1;
  for (size_t slot = Next(hole); m_slots[slot] != 0; slot = Next(slot)) {
    const std::uintptr_t moving = m_slots[slot];
    const size_t home = Home(slot, moving);
    if (((slot - home) & mask) >= ((slot - hole) & mask)) {
      m_slots[hole] = (moving & ~kDistanceMask) | Distance((hole - home) & mask);
      m_slots[slot] = 0;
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

namespace {

// A record of the sort by ID: the text, where the entry stands, and three characters of the text
// packed so that comparing two chunks as numbers compares those characters as the text does.
struct SSortKey {
  std::uint64_t chunk;
  CItemIDView text;
  size_t slot;
};

constexpr size_t kChunkCharacters = 3;
constexpr int kChunkBits = 21;
// Characters from 0 up to this one pack as their value plus one; the end of the text as 0.
constexpr wchar_t kLastPacked = static_cast<wchar_t>((1 << kChunkBits) - 2);

// False when a character does not pack (the caller then compares whole texts).
bool PackChunk(SSortKey* key, size_t depth) {
  std::uint64_t chunk = 0;
  for (size_t i = depth; i < depth + kChunkCharacters; ++i) {
    std::uint64_t packed = 0;
    if (i < key->text.size()) {
      const wchar_t c = key->text[i];
      if (c < 0 || c > kLastPacked) return false;
      packed = static_cast<std::uint64_t>(c) + 1;
    }
    chunk = chunk << kChunkBits | packed;
  }
  key->chunk = chunk;
  return true;
}

// Sorts keys[first, last), whose texts agree before depth, by their texts from depth on, equal
// texts in the order given: three characters at a time, each pass reading each text once and
// sorting numbers, in place of comparisons that read two texts each. False when a character
// does not pack; the range is then left in an order the caller sorts again.
bool SortFromDepth(std::vector<SSortKey>& keys, size_t first, size_t last, size_t depth) {
  for (size_t i = first; i < last; ++i)
    if (!PackChunk(&keys[i], depth)) return false;
  const auto byChunk = [](const SSortKey& a, const SSortKey& b) { return a.chunk < b.chunk; };
  // Runs whose texts share their next characters (a common prefix) are in order already.
  if (!std::is_sorted(keys.begin() + first, keys.begin() + last, byChunk))
    std::stable_sort(keys.begin() + first, keys.begin() + last, byChunk);
  for (size_t run = first; run < last;) {
    size_t end = run + 1;
    while (end < last && keys[end].chunk == keys[run].chunk) ++end;
    // Texts that end inside the chunk are equal; texts that fill it go on to the next characters.
    const bool filled = (keys[run].chunk & ((std::uint64_t{1} << kChunkBits) - 1)) != 0;
    if (end - run > 1 && filled &&
        !SortFromDepth(keys, run, end, depth + kChunkCharacters))
      return false;
    run = end;
  }
  return true;
}

}  // namespace

std::vector<size_t> CTagTable::SlotsByItemID() const {
  // Plain records that point at the texts: no reference counts move while sorting.
  std::vector<SSortKey> keys;
  keys.reserve(m_size);
  if (m_size != 0) {
    const size_t start = FreeSlot();
    for (size_t step = 1; step <= m_capacity; ++step) {
      const size_t slot = (start + step) & (m_capacity - 1);
      if (m_slots[slot] == 0) continue;
      keys.push_back(SSortKey{0, KeyOf(m_slots[slot]), slot});
    }
  }
  // Stable throughout: table order keeps the tags of one ID in insertion order.
  if (!SortFromDepth(keys, 0, keys.size(), 0)) {
    std::stable_sort(keys.begin(), keys.end(), [](const SSortKey& a, const SSortKey& b) {
      return a.text < b.text;
    });
  }
  std::vector<size_t> slots;
  slots.reserve(keys.size());
  for (const SSortKey& key : keys) slots.push_back(key.slot);
  return slots;
}

std::vector<CTagTable::SEntry> CTagTable::Ordered() const {
  std::vector<SEntry> entries;
  entries.reserve(m_size);
  for (const size_t slot : SlotsByItemID()) entries.push_back(SEntry{EntryKey(m_slots[slot]), TagOf(m_slots[slot])});
  return entries;
}

std::vector<CTagTable::SEntry> CTagTable::TakeOrdered() {
  std::vector<SEntry> entries;
  entries.reserve(m_size);
  for (const size_t slot : SlotsByItemID()) {
    const std::uintptr_t word = m_slots[slot];
    SEntry& entry = entries.emplace_back();
    entry.itemID = TakeKey(word);
    entry.tag.Attach(TagOf(word));  // the table's reference
    Drop(word, false);
    m_slots[slot] = 0;
  }
  m_slots.reset();
  m_capacity = 0;
  m_size = 0;
  return entries;
}
