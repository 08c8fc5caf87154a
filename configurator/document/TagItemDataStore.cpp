/*
 * Groups rows by key in a hash map of owned groups. Rows go in through AddValue; whole groups
 * leave through RemoveKey or are walked with GetNextAssoc.
 */
#include "configurator/document/TagItemDataStore.h"

void CTagItemDataStore::AddValue(LONG key, std::unique_ptr<CRowValues> row) {
  std::unique_ptr<CItemData>& group = m_groups[key];
  if (!group) group = std::make_unique<CItemData>();
  group->Add(std::move(row));
}

CItemData* CTagItemDataStore::Lookup(LONG key) const {
  const auto found = m_groups.find(key);
  return found != m_groups.end() ? found->second.get() : nullptr;
}

std::unique_ptr<CItemData> CTagItemDataStore::RemoveKey(LONG key) {
  const auto found = m_groups.find(key);
  if (found == m_groups.end()) return nullptr;
  std::unique_ptr<CItemData> group = std::move(found->second);
  m_groups.erase(found);
  return group;
}

void CTagItemDataStore::GetNextAssoc(Position& position, LONG& key, CItemData*& group) {
  key = 0;
  group = nullptr;
  if (position == m_groups.end()) return;
  key = position->first;
  group = position->second.get();
  // Moves on before the caller can remove the entry just answered. Adding a new key during the
  // walk may rehash the map and invalidate the position.
  ++position;
}
