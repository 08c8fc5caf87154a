#pragma once
// The tree's items by the handles of the document's objects, and whether each item's children
// have been put in (its object was filled).

#include <unordered_map>

#include "platform/kernel/types.h"

class QStandardItem;

class CDocHToTreeHMap {
 public:
  struct SElement {
    QStandardItem* item = nullptr;
    BOOL filled = FALSE;
  };

  virtual ~CDocHToTreeHMap() = default;

  void SetBucketCount(size_t buckets) { m_map.reserve(buckets); }
  void Add(DWORD handle, QStandardItem* item) { m_map[handle] = SElement{item, FALSE}; }
  void Remove(DWORD handle) { m_map.erase(handle); }
  void RemoveAll() { m_map.clear(); }
  BOOL Lookup(DWORD handle, QStandardItem*& item) const;
  // TRUE for a handle the map does not hold.
  BOOL IsFilled(DWORD handle) const;
  BOOL SetFilled(DWORD handle, BOOL filled);
  size_t GetCount() const { return m_map.size(); }

 private:
  std::unordered_map<DWORD, SElement> m_map;
};
