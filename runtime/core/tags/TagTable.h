#pragma once
// The scanner's tag cache: tags by item ID in one flat open-addressing table (linear probing,
// backward-shift erasure), 8 bytes a slot in place of a tree node per tag. A tag kept under its
// own ID (the scanner's case) costs its slot alone: the key is read through the tag. Keys compare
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

  // Room for count more entries without growing, so that a batch of new IDs moves the entries
  // once instead of in steps; E_OUTOFMEMORY leaves the table as it was.
  HRESULT Reserve(size_t count);

  // Calls visit(tag) for each tag of itemID in insertion order until it answers true; that tag, or
  // null when none did.
  template <class Visit>
  IKeldaTag* FindIf(CItemIDView itemID, Visit&& visit) const {
    if (m_size == 0) return nullptr;
    const size_t hash = itemID.Hash();
    const std::uintptr_t mark = Mark(hash);
    for (size_t slot = hash & (m_capacity - 1);; slot = Next(slot)) {
      const std::uintptr_t word = m_slots[slot];
      if (word == 0) return nullptr;
      if ((word & kMarkMask) == mark && KeyOf(word) == itemID && visit(TagOf(word))) return TagOf(word);
    }
  }

  // Takes the entry of this tag under itemID out of the table, its reference with it; false when
  // there is none.
  bool Erase(CItemIDView itemID, IKeldaTag* tag, SEntry* erased);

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
  // node that holds the key and the tag, with the lowest bit set (both addresses are aligned).
  // The unused top 16 bits carry bits of the key's hash, so that most probes of other keys never
  // read the key. A free slot's word is 0.
  struct SNode {
    CSharedText itemID;
    IKeldaTag* tag;
  };
  static constexpr int kMarkShift = 48;
  static constexpr std::uintptr_t kMarkMask = ~std::uintptr_t{0} << kMarkShift;
  static constexpr std::uintptr_t kNodeFlag = 1;
  static constexpr std::uintptr_t kAddressMask = ~(kMarkMask | kNodeFlag);

  static std::uintptr_t Mark(size_t hash) { return static_cast<std::uintptr_t>(hash) & kMarkMask; }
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
  // Adds tag under itemID, or under its own ID when null.
  HRESULT InsertKeyed(CSharedText* itemID, IKeldaTag* tag);
  // Drops a slot's word: its node, and its reference unless the tag was handed on.
  static void Drop(std::uintptr_t word, bool release);
  size_t Next(size_t slot) const { return (slot + 1) & (m_capacity - 1); }
  size_t Home(std::uintptr_t word) const { return KeyOf(word).Hash() & (m_capacity - 1); }
  // A free slot, from which a walk never starts inside a run of occupied ones.
  size_t FreeSlot() const;
  // Moves every entry into a table of this many slots (a power of two above the size).
  HRESULT Rehash(size_t capacity);
  // Places a word in a table that has room, after the entries of its ID, from its home slot.
  void Place(std::uintptr_t word, size_t home);
  // The occupied slots in the order of Ordered.
  std::vector<size_t> SlotsByItemID() const;

  std::unique_ptr<std::uintptr_t[]> m_slots;
  size_t m_capacity = 0;
  size_t m_size = 0;
};
