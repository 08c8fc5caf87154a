/*
 * Keeps the lookups that lead from a handle, a database ID or a full name to an object of the
 * tree. AllocateHandle enters an object under a new handle, AddLevel adds a level's second entry,
 * and RemoveHandle clears both. The ID entries are separate and go only through UnregisterID, so
 * an object has to leave both registries before it is deleted, or the maps keep a dangling
 * pointer.
 */
#include "configurator/document/ItemHandleMap.h"

#include "configurator/database/LookupDef.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "platform/automation/oleauto.h"

CItemHandleMap::CItemHandleMap() {
  // Room is made up front, so the maps do not rehash until they hold more entries than this.
  m_items.reserve(263111);
  m_levels.reserve(5003);
}

CItemHandleMap::~CItemHandleMap() = default;

DWORD CItemHandleMap::AllocateHandle(CTagItem* item) {
  // After handle 0xFFFFFFFF the sum below wraps to 0; the loop then skips 0 and goes on from 1 to
  // the first number not in use.
  DWORD handle = m_nextHandle;
  while (handle == 0 || m_items.count(handle) != 0) handle = ++m_nextHandle;
  m_items[handle] = item;
  m_nextHandle = handle + 1;
  return handle;
}

void CItemHandleMap::AddLevel(DWORD handle, CTagLevel* level) { m_levels[handle] = level; }

void CItemHandleMap::RemoveHandle(DWORD handle) {
  m_levels.erase(handle);
  m_items.erase(handle);
}

CTagItem* CItemHandleMap::FindItem(DWORD handle) const {
  const auto found = m_items.find(handle);
  return found != m_items.end() ? found->second : nullptr;
}

CTagLevel* CItemHandleMap::FindLevel(DWORD handle) const {
  const auto found = m_levels.find(handle);
  return found != m_levels.end() ? found->second : nullptr;
}

void CItemHandleMap::RegisterID(const std::string& table, LONG id, CTagItem* item) {
  std::unique_ptr<CIDIndex>& index = m_ids[table];
  if (!index) {
    index = std::make_unique<CIDIndex>();
    index->reserve(m_idBuckets);
  }
  (*index)[id] = item;
}

void CItemHandleMap::UnregisterID(const std::string& table, LONG id, const CTagItem* item) {
  const auto index = m_ids.find(table);
  if (index == m_ids.end()) return;
  const auto found = index->second->find(id);
  // Another object may have been registered under this ID since, and its entry must stay.
  if (found == index->second->end() || found->second != item) return;
  index->second->erase(found);
  // This frees the table's map, so a pointer got from GetIDIndex must not be kept beyond the last
  // entry.
  if (index->second->empty()) m_ids.erase(index);
}

CTagItem* CItemHandleMap::FindByID(const std::string& table, const VARIANT& id) const {
  CComVariant number;
  if (FAILED(VariantChangeType(&number, &id, 0, VT_I4))) return nullptr;
  const CIDIndex* index = GetIDIndex(table);
  if (index == nullptr) return nullptr;
  const auto found = index->find(number.lVal);
  return found != index->end() ? found->second : nullptr;
}

const CItemHandleMap::CIDIndex* CItemHandleMap::GetIDIndex(const std::string& table) const {
  const auto found = m_ids.find(table);
  return found != m_ids.end() ? found->second.get() : nullptr;
}

CTagItem* CItemHandleMap::FindByFullName(const std::string& table, const std::string& fullName,
                                         COPCDocument& document) const {
  CTagLevel* level = document.FindLookupRoot(table);
  const CLookupDef* lookup = document.GetDBAccess().GetSchema().FindLookupDef(table);
  if (level == nullptr || lookup == nullptr) return nullptr;
  // A table whose rows lie right below the lookup root has plain names: a "." belongs to the name.
  std::vector<std::string> names;
  if (document.CountChainTablesBelow(*level, lookup->Chain) == 1) {
    names.push_back(fullName);
  } else {
    document.SplitFullName(fullName, names);
  }
  return document.FindItemByTableChain(level, names, lookup->Chain);
}
