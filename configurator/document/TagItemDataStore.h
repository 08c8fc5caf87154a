#pragma once
// Rows of one table grouped by a 32-bit key (the ID of the object they belong under), so that a
// whole table is read once and each group handed to its object. The store owns its groups until a
// group's key is removed. Its hash table grows with the keys: a table is refreshed for every level
// loaded, most often with few rows, and a table sized for the largest tree up front cost more
// than the refresh itself.

#include <memory>
#include <unordered_map>

#include "configurator/document/ItemData.h"
#include "platform/kernel/types.h"

class CTagItemDataStore {
  using CMap = std::unordered_map<LONG, std::unique_ptr<CItemData>>;

 public:
  using Position = CMap::iterator;

  // Appends the row to the key's group, which the key's first row creates.
  void AddValue(LONG key, std::unique_ptr<CRowValues> row);
  // The key's group, null for none.
  CItemData* Lookup(LONG key) const;
  // Takes the key's group out of the store (null for an absent key): the caller owns it then.
  std::unique_ptr<CItemData> RemoveKey(LONG key);
  size_t GetCount() const { return m_groups.size(); }
  bool IsEmpty() const { return m_groups.empty(); }

  // Iteration as over the framework's maps: from GetStartPosition, GetNextAssoc answers an entry
  // and moves on, until IsEndPosition. The entry just answered may be removed meanwhile.
  Position GetStartPosition() { return m_groups.begin(); }
  bool IsEndPosition(const Position& position) const { return position == m_groups.end(); }
  void GetNextAssoc(Position& position, LONG& key, CItemData*& group);

 private:
  CMap m_groups;
};
