#pragma once
// A position map: from a row's ID to the node that represents the row, holding a reference to
// each node. Open addressing with linear probing over a power-of-two table of (ID, node) slots:
// a row costs one 16-byte slot (at most 7/8 of the slots are in use) where a tree costs a
// 48-byte node, and a lookup is a hash and a short probe. A free slot has no node, so every
// LONG is a valid ID. Not locked: its owner serialises the calls.

#include <cstdint>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/addressspace/IKeldaMemoryNode.h"

class CRowNodeMap {
 public:
  CRowNodeMap() = default;
  CRowNodeMap(const CRowNodeMap&) = delete;
  CRowNodeMap& operator=(const CRowNodeMap&) = delete;
  ~CRowNodeMap() { Clear(); }

  // The row's node (no reference added), or null.
  IKeldaMemoryNode* Find(LONG id) const {
    if (m_slots.empty()) return nullptr;
    for (size_t i = Home(id);; i = Next(i)) {
      const Slot& slot = m_slots[i];
      if (slot.node == nullptr) return nullptr;
      if (slot.id == id) return slot.node;
    }
  }
  // As the standard maps say it, for code that takes either.
  bool contains(LONG id) const { return Find(id) != nullptr; }

  // Stores node (not null) for the row, releasing the node it replaces.
  void Set(LONG id, IKeldaMemoryNode* node) {
    node->AddRef();
    if (!m_slots.empty()) {
      if (Slot* slot = Locate(id); slot->node != nullptr) {
        IKeldaMemoryNode* replaced = slot->node;
        slot->node = node;
        replaced->Release();
        return;
      }
    }
    if ((m_size + 1) * 8 > m_slots.size() * 7) Grow();
    *Locate(id) = Slot{id, node};
    ++m_size;
  }

  // Drops the row's node; false when the row has none.
  bool Erase(LONG id) {
    if (m_slots.empty()) return false;
    Slot* slot = Locate(id);
    if (slot->node == nullptr) return false;
    IKeldaMemoryNode* node = slot->node;
    // Later slots of the probe run move back into the hole, so that no lookup stops short.
    size_t hole = static_cast<size_t>(slot - m_slots.data());
    for (size_t i = Next(hole); m_slots[i].node != nullptr; i = Next(i)) {
      const size_t home = Home(m_slots[i].id);
      // The entry may fill the hole when its home does not lie cyclically in (hole, i].
      const bool stays = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
      if (!stays) {
        m_slots[hole] = m_slots[i];
        hole = i;
      }
    }
    m_slots[hole] = Slot{};
    --m_size;
    node->Release();
    return true;
  }

  // Releases every node and the table.
  void Clear() {
    std::vector<Slot> slots;
    slots.swap(m_slots);
    m_size = 0;
    for (const Slot& slot : slots) {
      if (slot.node != nullptr) slot.node->Release();
    }
  }

  size_t Size() const { return m_size; }

 private:
  struct Slot {
    LONG id = 0;
    IKeldaMemoryNode* node = nullptr;  // counted; null when the slot is free
  };

  // Fibonacci hashing: consecutive IDs land far apart, so probe runs stay short.
  size_t Home(LONG id) const {
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(id)) * 0x9E3779B97F4A7C15ULL) >>
                               m_shift);
  }
  size_t Next(size_t i) const { return (i + 1) & (m_slots.size() - 1); }

  // The row's slot, or the free slot where it belongs; the table is not empty.
  Slot* Locate(LONG id) {
    for (size_t i = Home(id);; i = Next(i)) {
      Slot& slot = m_slots[i];
      if (slot.node == nullptr || slot.id == id) return &slot;
    }
  }

  void Grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    const size_t count = old.empty() ? 16 : old.size() * 2;
    m_slots.resize(count);
    m_shift = 64;
    for (size_t n = count; n > 1; n /= 2) --m_shift;
    for (const Slot& slot : old) {
      if (slot.node != nullptr) *Locate(slot.id) = slot;
    }
  }

  std::vector<Slot> m_slots;  // empty, or a power of two of them
  size_t m_size = 0;
  unsigned m_shift = 64;  // 64 - log2 of the slot count
};
