#pragma once
// The items of a group or of a subscription, in ascending address order (the order callbacks,
// enumerators and clones see them in), held in flat arrays: one pointer per item and no node
// of its own, where a tree set costs a node and an allocation per item.
//
// Items are kept in a sorted array; one added below its end goes to a small sorted side array,
// merged in once it grows past about the square root of the main one, so a batch added in any
// order costs no quadratic moves. A removed item is marked in place and the marks are swept
// when they reach half the array, or before the items are walked. Not locked: the owner's lock
// guards it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/kernel/types.h"
#include "runtime/da/IKeldaDAItem.h"

class CItemSet {
 public:
  // S_OK when added, S_FALSE when already present, E_OUTOFMEMORY.
  HRESULT Insert(IKeldaDAItem* item);
  // False when absent.
  bool Erase(IKeldaDAItem* item);
  bool Contains(IKeldaDAItem* item) const;
  size_t size() const { return m_sorted.size() - m_erased + m_added.size(); }
  bool empty() const { return size() == 0; }
  // Room for count more items without a reallocation; best effort.
  void Reserve(size_t count);
  // Every item in ascending order; valid until the set next changes.
  const std::vector<IKeldaDAItem*>& Items();

 private:
  static std::uintptr_t Address(const IKeldaDAItem* item) { return reinterpret_cast<std::uintptr_t>(item); }
  // A removed entry keeps its place with its lowest bit set: items are aligned, so it still
  // sorts between its neighbours and equals no item.
  static bool IsErased(const IKeldaDAItem* entry) { return (Address(entry) & 1) != 0; }
  void Sweep();
  void Merge();

  std::vector<IKeldaDAItem*> m_sorted;
  size_t m_erased = 0;
  std::vector<IKeldaDAItem*> m_added;
};
