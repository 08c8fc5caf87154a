#pragma once
// The scanner's tag cache: tags by item ID in one flat open-addressing table (linear probing,
// backward-shift erasure), 8 bytes a slot in place of a tree node per tag. A tag kept under its
// own ID (the scanner's case) costs its slot alone: the key is read through the tag. A slot also
// keeps how far it stands from its entry's home and hash bits above the home's, so that probes
// seldom read other keys and growth finds most new homes without reading any. Keys compare
// exactly, letter case included, by their characters whatever form a text keeps them in. Several
// tags may share an ID; probing from an ID's home slot meets them in the order they were inserted,
// which erasure and growth keep. Whole-table walks that others can observe go through Ordered,
// which answers the entries sorted by ID, equal IDs in insertion order.
// Not locked: the scanner holds its lock around every call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/core/tags/IKeldaTag.h"
#include "runtime/core/util/SharedText.h"

class CTagTable {
 public:
  // An entry's ID: a copy of a key that the table kept apart from its tag, or else the tag's own,
  // read through the tag (which the holder keeps alive).
  class CKey {
   public:
    CKey() = default;
    explicit CKey(CSharedText text) : m_text(std::move(text)) {}
    explicit CKey(IKeldaTag* tag) : m_tag(tag) {}
    CItemIDView View() const { return m_tag != nullptr ? m_tag->SharedItemID() : CItemIDView(m_text.View()); }

   private:
    CSharedText m_text;
    IKeldaTag* m_tag = nullptr;
  };
  struct SEntry {
    CKey itemID;
    CComPtr<IKeldaTag> tag;
  };
  // An ID with its hash (CItemIDView::Hash), measured and hashed once for a search and the insert
  // after it.
  struct SHashedID {
    explicit SHashedID(CItemIDView id) : view(id), hash(id.Hash()) {}
    CItemIDView view;
    size_t hash;
  };

  CTagTable() = default;
  CTagTable(const CTagTable&) = delete;
  CTagTable& operator=(const CTagTable&) = delete;
  ~CTagTable();

  size_t Size() const { return m_size; }

  // Adds tag (with a reference of the table's own) under itemID after the tags already there;
  // E_OUTOFMEMORY when the table cannot grow. The tag's own ID must stay as it is while it is kept.
  HRESULT Insert(CSharedText itemID, IKeldaTag* tag);
  // The same under the tag's own ID, which needs no copy.
  HRESULT Insert(IKeldaTag* tag);
  // The same, the ID's hash known.
  HRESULT Insert(CSharedText itemID, IKeldaTag* tag, size_t hash);
  HRESULT Insert(IKeldaTag* tag, size_t hash);

  // Room for count more entries without growing, so that a batch of new IDs moves the entries
  // once instead of in steps; E_OUTOFMEMORY leaves the table as it was.
  HRESULT Reserve(size_t count);

  // Calls visit(tag) for each tag of itemID in insertion order until it answers true; that tag, or
  // null when none did.
  template <class Visit>
  IKeldaTag* FindIf(CItemIDView itemID, Visit&& visit) const {
    return FindIf(SHashedID(itemID), visit);
  }
  template <class Visit>
  IKeldaTag* FindIf(const SHashedID& itemID, Visit&& visit) const {
    const size_t slot = Locate(itemID, [&visit](std::uintptr_t word) { return visit(TagOf(word)); });
    return slot != kNone ? TagOf(m_slots[slot]) : nullptr;
  }

  // Takes the entry of this tag under itemID out of the table, its reference with it; false when
  // there is none.
  bool Erase(CItemIDView itemID, IKeldaTag* tag, SEntry* erased) { return Erase(SHashedID(itemID), tag, erased); }
  bool Erase(const SHashedID& itemID, IKeldaTag* tag, SEntry* erased);

  // Drops every entry and the table's references.
  void Clear();

  // Calls visit(itemID, tag) for every entry in table order, which keeps the entries of one ID in
  // insertion order; itemID (a CKey) is valid while the entry's tag lives.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    if (m_size == 0) return;
    const size_t start = FreeSlot();
    for (size_t step = 1; step <= m_capacity; ++step) {
      const std::uintptr_t word = m_slots[(start + step) & (m_capacity - 1)];
      if (word != 0) visit(EntryKey(word), TagOf(word));
    }
  }

  // Copies of every entry, sorted by ID; entries of one ID in insertion order.
  std::vector<SEntry> Ordered() const;
  // Every entry, in the order of Ordered, with the table's references; the table is left empty.
  std::vector<SEntry> TakeOrdered();
  // Sorts entries taken in table order as Ordered does.
  static void SortByItemID(std::vector<SEntry>* entries);

 private:
  // A slot is one word: the tag's address when the key is the tag's own ID, else the address of a
  // node that holds the key and the tag, with the lowest bit set (both addresses are aligned to
  // eight bytes at least). The unused top 16 bits carry the slot's distance from its entry's home
  // (kFar for that or more) and, with the two bits above the node flag, the hash bits just above
  // those that pick the home, of which the lowest m_markBits are known for every entry: growth
  // turns the lowest of them into home bits. A free slot's word is 0.
  struct SNode {
    CSharedText itemID;
    IKeldaTag* tag;
  };
  static constexpr int kTopShift = 48;
  static constexpr int kLowMarkShift = 1;
  static constexpr int kLowMarkBits = 2;
  static constexpr int kMarkBits = 13;
  static constexpr int kDistanceShift = kTopShift + kMarkBits - kLowMarkBits;
  static constexpr size_t kFar = 31;
  // Growth reads every key again rather than leave fewer known bits than these.
  static constexpr int kLeastMarkBits = 6;
  static constexpr std::uintptr_t kDistanceMask = ~std::uintptr_t{0} << kDistanceShift;
  static constexpr std::uintptr_t kNodeFlag = 1;
  // The address and the node flag.
  static constexpr std::uintptr_t kEntryMask =
      ~(~std::uintptr_t{0} << kTopShift | ((std::uintptr_t{1} << kLowMarkBits) - 1) << kLowMarkShift);
  static constexpr std::uintptr_t kAddressMask = kEntryMask & ~kNodeFlag;

  // The word bits that carry a mark's bits.
  static std::uintptr_t MarkBits(std::uintptr_t mark) {
    return (mark >> kLowMarkBits) << kTopShift | (mark & ((1 << kLowMarkBits) - 1)) << kLowMarkShift;
  }
  static std::uintptr_t MarkOf(std::uintptr_t word) {
    return ((word & ~kDistanceMask) >> kTopShift) << kLowMarkBits |
           (word >> kLowMarkShift & ((1 << kLowMarkBits) - 1));
  }
  std::uintptr_t Mark(size_t hash) const {
    return MarkBits(static_cast<std::uintptr_t>(hash >> m_capacityBits) & ((std::uintptr_t{1} << kMarkBits) - 1));
  }
  static std::uintptr_t Distance(size_t distance) {
    return static_cast<std::uintptr_t>(distance < kFar ? distance : kFar) << kDistanceShift;
  }
  static size_t DistanceOf(std::uintptr_t word) { return static_cast<size_t>(word >> kDistanceShift); }
  // The bits of a word that a probe compares: the distance and the known hash bits.
  std::uintptr_t ComparedBits() const { return kDistanceMask | MarkBits((std::uintptr_t{1} << m_markBits) - 1); }
  static SNode* NodeOf(std::uintptr_t word) { return reinterpret_cast<SNode*>(word & kAddressMask); }
  static IKeldaTag* TagOf(std::uintptr_t word) {
    return (word & kNodeFlag) != 0 ? NodeOf(word)->tag : reinterpret_cast<IKeldaTag*>(word & kAddressMask);
  }
  static CItemIDView KeyOf(std::uintptr_t word) {
    return (word & kNodeFlag) != 0 ? CItemIDView(NodeOf(word)->itemID.View()) : TagOf(word)->SharedItemID();
  }
  static CKey EntryKey(std::uintptr_t word) {
    return (word & kNodeFlag) != 0 ? CKey(NodeOf(word)->itemID) : CKey(TagOf(word));
  }
  // The same, the node's copy moved out of it.
  static CKey TakeKey(std::uintptr_t word) {
    return (word & kNodeFlag) != 0 ? CKey(std::move(NodeOf(word)->itemID)) : CKey(TagOf(word));
  }
  static constexpr size_t kNone = SIZE_MAX;
  // The slot of the first entry of itemID, in insertion order, whose word match accepts; kNone
  // when there is none.
  template <class Match>
  size_t Locate(const SHashedID& itemID, Match&& match) const {
    if (m_size == 0) return kNone;
    const size_t home = itemID.hash & (m_capacity - 1);
    const std::uintptr_t compared = ComparedBits();
    const std::uintptr_t mark = Mark(itemID.hash) & compared;
    // Only entries that stand as far from their home as this probe from the ID's home share it.
    for (size_t distance = 0;; ++distance) {
      const size_t slot = (home + distance) & (m_capacity - 1);
      const std::uintptr_t word = m_slots[slot];
      if (word == 0) return kNone;
      if ((word & compared) == (mark | Distance(distance)) && KeyOf(word) == itemID.view && match(word)) return slot;
    }
  }
  // Adds tag under itemID, or under its own ID when null.
  HRESULT InsertKeyed(CSharedText* itemID, IKeldaTag* tag, size_t hash);
  // Drops a slot's word: its node, and its reference unless the tag was handed on.
  static void Drop(std::uintptr_t word, bool release);
  size_t Next(size_t slot) const { return (slot + 1) & (m_capacity - 1); }
  // The home of the entry in slot: from its distance, or from its key when that is kFar or more.
  size_t Home(size_t slot, std::uintptr_t word) const {
    const size_t distance = DistanceOf(word);
    return distance < kFar ? (slot - distance) & (m_capacity - 1) : KeyOf(word).Hash() & (m_capacity - 1);
  }
  // A free slot, from which a walk never starts inside a run of occupied ones.
  size_t FreeSlot() const;
  // Moves every entry into a table of this many slots (a power of two above the size).
  HRESULT Rehash(size_t capacity);
  // Places an entry (a word without the top bits) in a table that has room, after the entries of
  // its ID, from its home slot; hash needs only its bits below those of the table's marks.
  void Place(std::uintptr_t entry, size_t hash);
  // The occupied slots in the order of Ordered.
  std::vector<size_t> SlotsByItemID() const;

  std::unique_ptr<std::uintptr_t[]> m_slots;
  size_t m_capacity = 0;
  size_t m_size = 0;
  int m_capacityBits = 0;
  int m_markBits = kMarkBits;
};
