#pragma once
// The document's registries of its in-memory tree objects: items and levels by handle, and the
// name index. The document fills and reads them; this layer only holds them with the connection.

#include <map>
#include <string>
#include <unordered_map>

#include "platform/kernel/types.h"

class CIDsMap {
 public:
  std::map<std::string, void*> Names;  // the document's name index
};

class CItemHandleMap : public CIDsMap {
 public:
  CItemHandleMap() {
    Items.reserve(263111);
    Levels.reserve(5003);
  }
  // A new handle for the object (handles start at 1).
  DWORD AddItem(void* item) {
    Items[m_nextHandle] = item;
    return m_nextHandle++;
  }
  DWORD AddLevel(void* level) {
    Levels[m_nextHandle] = level;
    return m_nextHandle++;
  }

  std::unordered_map<DWORD, void*> Items;
  std::unordered_map<DWORD, void*> Levels;

 private:
  DWORD m_nextHandle = 1;
};
