#pragma once
// The registries of the document's in-memory tree: every object by its handle (levels also in a
// map of their own) and every object that has its row in the database by (its table's name, its
// ID). Handles are counters that are never 0 and are not given out again while in use, also after
// the counter wrapped. The maps hold the objects, they do not own them: the document deletes them.

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/com/ComVariant.h"
#include "platform/kernel/types.h"

class COPCDocument;
class CTagItem;
class CTagLevel;

// The name index's interface part of the handle registry; no data of its own.
class CIDsMap {
 public:
  virtual ~CIDsMap() = default;
};

class CItemHandleMap : public CIDsMap {
 public:
  using CIDIndex = std::unordered_map<LONG, CTagItem*>;

  CItemHandleMap();
  ~CItemHandleMap() override;
  CItemHandleMap(const CItemHandleMap&) = delete;
  CItemHandleMap& operator=(const CItemHandleMap&) = delete;

  // A new handle for the object, entered in the item map.
  DWORD AllocateHandle(CTagItem* item);
  void AddLevel(DWORD handle, CTagLevel* level);
  void RemoveHandle(DWORD handle);
  CTagItem* FindItem(DWORD handle) const;
  CTagLevel* FindLevel(DWORD handle) const;
  size_t GetItemCount() const { return m_items.size(); }
  size_t GetLevelCount() const { return m_levels.size(); }
  // The counter's next value (for a check of the wrap).
  void SetNextHandle(DWORD handle) { m_nextHandle = handle; }

  // The ID index. A per-table map is made with the bucket count the options give
  // ("ItemHashTableSize") and goes when its last entry goes.
  void SetIDBucketCount(size_t buckets) { m_idBuckets = buckets; }
  void RegisterID(const std::string& table, LONG id, CTagItem* item);
  // Removes the entry only while it is the item's.
  void UnregisterID(const std::string& table, LONG id, const CTagItem* item);
  // The ID is converted to a 32-bit integer first; null when it cannot be or nothing is there.
  CTagItem* FindByID(const std::string& table, const VARIANT& id) const;
  // The table's loaded and saved objects, null when there are none.
  const CIDIndex* GetIDIndex(const std::string& table) const;
  // The object the names of fullName reach from the level that holds the table's rows.
  CTagItem* FindByFullName(const std::string& table, const std::string& fullName, COPCDocument& document) const;

 private:
  std::unordered_map<std::string, std::unique_ptr<CIDIndex>> m_ids;
  DWORD m_nextHandle = 1;
  std::unordered_map<DWORD, CTagItem*> m_items;
  std::unordered_map<DWORD, CTagLevel*> m_levels;
  size_t m_idBuckets = 5003;
};
