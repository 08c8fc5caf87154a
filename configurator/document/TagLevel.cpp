/*
 * Fills, searches and clears one branch of the tree. LoadChildren guards a single read:
 * LoadChildrenFromDatabase walks the child tables and LoadTableRows turns each row into an object.
 * AdoptRows does the same with rows read elsewhere and marks their table, so that a later walk
 * skips it. ClearChildren undoes all this, dropping the name index before the children go, because
 * the index holds plain pointers. Two flags and the list of loaded tables record what was read.
 */
#include "configurator/document/TagLevel.h"

#include <algorithm>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/document/DBAccess.h"
#include "configurator/document/OPCDocument.h"

namespace {

// Removes value from list, searching from the back (children mostly go in reverse order of
// their coming, and a level being cleared has already emptied its lists).
template <class T>
bool EraseFromBack(std::vector<T*>& list, const CTagItem* value) {
  // Decrementing inside the condition lets the unsigned index reach 0 and ends at once on an empty
  // list.
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i] == value) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// The ID (or the root's NULL) that the rows of a child table name as their parent.
CComVariant ParentFilterValue(const CTagLevel& level) {
  // The root, or a level without a usable ID column, gives its first value; a level without values
  // gives an empty variant.
  const CRowValues& values = level.GetValues();
  if (values.empty()) return CComVariant();
  const int id = level.GetIDColumn();
  if (level.GetParent() == nullptr || id < 0 || static_cast<size_t>(id) >= values.size()) return values.front();
  return values[id];
}

}  // namespace

// Children are deleted while the lists and the index still exist, since their destructors reach
// back to the parent. ClearChildren, though virtual, resolves to this class's version here.
CTagLevel::~CTagLevel() { ClearIfLoaded(); }

BOOL CTagLevel::Create(CTagLevel* parent, CDataAccessBase* table, CRowValues* row, CItemHandleMap* handleMap,
                       BOOL evaluateDefaults, CTagLevel* scope) {
  Init(parent, table, row, handleMap, evaluateDefaults);
  InitLevel();
  // InitLevel has just set the scope to null; otherwise GetRecursionScope would answer the value
  // it finds instead of working one out.
  m_scope = scope != nullptr ? scope : GetRecursionScope();
  OnInit();
  AddToParentNameIndex();
  return TRUE;
}

BOOL CTagLevel::CreateAsCopy(CTagLevel& source, CTagLevel* parent) {
  InitAsCopy(source, parent);
  InitLevel();
  // Below another parent the source's scope is another subtree's (gone with it); the new
  // ancestors give the scope.
  const bool sameParent = parent == nullptr || parent == source.GetParent();
  // A source that is its own scope must not hand itself on: the copy works out its own, which for
  // a recursive table that is no clone is the copy itself.
  m_scope = sameParent && source.m_scope != &source ? source.m_scope : GetRecursionScope();
  OnInit();
  AddToParentNameIndex();
  return TRUE;
}

void CTagLevel::InitLevel() {
  m_loaded = FALSE;
  m_loadFailed = FALSE;
  m_scope = nullptr;
  if (GetHandleMap() != nullptr) GetHandleMap()->AddLevel(GetHandle(), this);
}

void CTagLevel::ResetItemIDCache() {
  // Covers the children in memory, down through their own levels; nothing is read from the
  // database for it.
  for (CTagLevel* child : m_childLevels) child->ResetItemIDCache();
  for (CTagItem* child : m_childItems) child->ResetItemIDCache();
  CTagItem::ResetItemIDCache();
}

// A scope already stored wins. Otherwise a recursive table that is no clone makes the level its
// own scope, and a clone takes the nearest ancestor whose table bears the base table's name. Null
// when the table is not recursive or no ancestor fits. The result is not stored here; Create and
// CreateAsCopy do that.
CTagLevel* CTagLevel::GetRecursionScope() {
  if (m_scope != nullptr) return m_scope;
  CDataAccessBase* table = GetTable();
  if (table == nullptr || !table->IsRecursive()) return nullptr;
  if (!table->IsClone()) return this;
  const std::string& origin = table->GetBaseTableName();
  for (CTagLevel* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
    if (ancestor->GetTable() != nullptr && ancestor->GetTable()->TableName == origin) return ancestor;
  }
  return nullptr;
}

void CTagLevel::LoadChildren() {
  // The failure flag makes the next call return at once instead of repeating the failed query and
  // throwing again.
  if (m_loaded || GetState() == kNew || m_loadFailed) return;
  try {
    LoadChildrenFromDatabase();
    m_loaded = TRUE;
  } catch (COLEDBException&) {
    m_loadFailed = TRUE;
    throw;
  }
}

void CTagLevel::LoadChildrenFromDatabase() {
  const CDABLeaf* node = GetTable() != nullptr ? FindTableLeaf(GetTable()->TableName) : nullptr;
  const auto* branch = dynamic_cast<const CDABBranch*>(node);
  if (branch == nullptr) return;
  for (const auto& child : branch->Children()) {
    CDataAccessBase* table = child->Definition();
    // A table may have been filled through AdoptRows already; reading it again would double its
    // children.
    if (table == nullptr || IsTableLoaded(table)) continue;
    LoadTableRows(table, child->IsBranch());
    MarkTableLoaded(table);
  }
}

void CTagLevel::LoadTableRows(CDataAccessBase* table, bool asLevels) {
  COPCDocument* document = GetCurrentDocument();
  if (document == nullptr || GetHandleMap() == nullptr) return;
  CComVariant parent, recursiveParent;
  if (!GetValues().empty()) {
    const CComVariant id = ParentFilterValue(*this);
    CTagLevel* scope = GetRecursionScope();
    // For a clone of the scope's table the two filters split. Folder 20 below device 5 is its own
    // scope, so its subfolders are asked for with parent 5 and recursive parent 20. For subfolder
    // 31 the scope is still folder 20, which gives parent 5 and recursive parent 31. Rows of other
    // child tables are filtered by this level's ID alone.
    if (scope != nullptr && scope->GetTable() != nullptr && table->IsClone() &&
        table->GetBaseTableName() == scope->GetTable()->TableName) {
      const int parentColumn = scope->GetParentIDColumn();
      if (parentColumn >= 0 && static_cast<size_t>(parentColumn) < scope->GetValues().size())
        parent = scope->GetValues()[parentColumn];
      recursiveParent = id;
    } else {
      parent = id;
    }
  }
  const CSession& session = static_cast<CDBAccess*>(GetHandleMap())->GetSession();
  try {
    for (bool more = table->OpenChildren(session, parent, recursiveParent); more; more = table->MoveNext()) {
      CRowValues row;
      if (!table->ReadRowValues(row)) break;
      if (asLevels) {
        CTagLevel* level = document->CreateLevelObject();
        level->Create(this, table, &row, GetHandleMap(), FALSE, GetRecursionScope());
        m_childLevels.push_back(level);
      } else {
        CTagItem* item = document->CreateItemObject();
        item->Create(this, table, &row, GetHandleMap(), FALSE);
        m_childItems.push_back(item);
      }
    }
  } catch (...) {
    // The open rowset belongs to the table definition, which other levels read through as well, so
    // it is closed on failure too before the exception passes on.
    table->CloseRowset();
    throw;
  }
  table->CloseRowset();
}

void CTagLevel::AdoptRows(std::vector<std::unique_ptr<CRowValues>>& rows, CDataAccessBase* table) {
  COPCDocument* document = GetCurrentDocument();
  if (document == nullptr) return;
  const bool asLevels = table->Kind != CDataAccessBase::kKindItem;
  for (std::unique_ptr<CRowValues>& row : rows) {
    if (!row) continue;
    if (asLevels) {
      CTagLevel* level = document->CreateLevelObject();
      level->Create(this, table, row.get(), GetHandleMap(), FALSE, GetRecursionScope());
      m_childLevels.push_back(level);
    } else {
      CTagItem* item = document->CreateItemObject();
      item->Create(this, table, row.get(), GetHandleMap(), FALSE);
      m_childItems.push_back(item);
    }
    row.reset();
  }
  // Marked even when no rows came, so that LoadChildren does not query a table already known to
  // have none here.
  MarkTableLoaded(table);
}

bool CTagLevel::IsTableLoaded(const CDataAccessBase* table) const {
  return std::find(m_loadedTables.begin(), m_loadedTables.end(), table) != m_loadedTables.end();
}

void CTagLevel::MarkTableLoaded(CDataAccessBase* table) {
  if (!IsTableLoaded(table)) m_loadedTables.push_back(table);
}

void CTagLevel::ClearChildren() {
  m_nameIndex.clear();
  COPCDocument* document = GetCurrentDocument();
  // The lists are emptied first, so that each child's own unlinking finds nothing to search.
  std::vector<CTagLevel*> levels;
  std::vector<CTagItem*> items;
  levels.swap(m_childLevels);
  items.swap(m_childItems);
  for (CTagLevel* level : levels) {
    if (document != nullptr) {
      document->DeleteLevelObject(level);
    } else {
      delete level;
    }
  }
  for (CTagItem* item : items) {
    if (document != nullptr) {
      document->DeleteItemObject(item);
    } else {
      delete item;
    }
  }
  // Forgetting the tables lets LoadChildrenFromDatabase read them again. The loaded flag stays
  // set, so LoadChildren would not refill the level; Reload therefore calls the reading directly.
  m_loadedTables.clear();
}

void CTagLevel::ClearIfLoaded() {
  // The lists are checked as well, since AppendChild adds children without marking a table loaded.
  if (!m_loadedTables.empty() || !m_childLevels.empty() || !m_childItems.empty()) ClearChildren();
}

void CTagLevel::Reload() {
  if (!m_loaded) return;
  ClearChildren();
  LoadChildrenFromDatabase();
}

CTagItem* CTagLevel::FindChildByName(CDataAccessBase* table, const std::string& name) const {
  if (!IsTableLoaded(table)) return nullptr;
  return FindInNameIndex(table, name);
}

// May read the database and so throw, unlike HasVisibleChildren, which answers FALSE for a level
// not loaded yet.
BOOL CTagLevel::IsEmpty() {
  LoadChildren();
  return m_childItems.empty() && m_childLevels.empty();
}

BOOL CTagLevel::HasVisibleChildren(BOOL levelsOnly) const {
  if (!m_loaded) return FALSE;
  for (const CTagLevel* level : m_childLevels) {
    if (level->IsShown()) return TRUE;
  }
  if (levelsOnly) return FALSE;
  for (const CTagItem* item : m_childItems) {
    if (item->IsShown()) return TRUE;
  }
  return FALSE;
}

BOOL CTagLevel::HasEditedDescendants() const {
  for (const CTagItem* item : m_childItems) {
    if (item->GetState() != kStored) return TRUE;
  }
  for (const CTagLevel* level : m_childLevels) {
    if (level->GetState() != kStored || level->HasEditedDescendants()) return TRUE;
  }
  return FALSE;
}

// Unlinks the child by address only; deleting it and taking it out of the name index are separate
// steps.
BOOL CTagLevel::RemoveChild(CTagItem* child) {
  if (EraseFromBack(m_childItems, child)) return TRUE;
  return EraseFromBack(m_childLevels, child) ? TRUE : FALSE;
}

void CTagLevel::AppendChild(CTagItem* child) {
  // IsLevel goes by the table's kind, and the cast relies on it: an object of a level table must
  // be a CTagLevel.
  if (child->IsLevel()) {
    m_childLevels.push_back(static_cast<CTagLevel*>(child));
  } else {
    m_childItems.push_back(child);
  }
}

IConfigurationItem* CTagLevel::GetChild(size_t index) const {
  if (index < m_childLevels.size()) return m_childLevels[index];
  // With 2 levels and 3 items, index 3 becomes 1, the second item; index 5 becomes 3 and gives
  // null.
  index -= m_childLevels.size();
  return index < m_childItems.size() ? m_childItems[index] : nullptr;
}

// Bytes outside a to z stay as they are, so "Tür 1" becomes "TüR 1" and the UTF-8 sequence remains
// intact.
std::string CTagLevel::FoldName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// The table's first child creates its map and reserves the room once. A later child with the same
// folded name replaces the earlier entry.
void CTagLevel::AddToNameIndex(CTagItem* child, const std::string& name) {
  std::unique_ptr<CNameMap>& map = m_nameIndex[child->GetTable()];
  if (!map) {
    map = std::make_unique<CNameMap>();
    COPCDocument* document = GetCurrentDocument();
    const bool itemTable = child->GetTable() != nullptr && child->GetTable()->Kind == CDataAccessBase::kKindItem;
    if (document != nullptr) map->reserve(document->GetNameIndexBuckets(itemTable));
  }
  (*map)[FoldName(name)] = child;
}

void CTagLevel::RemoveFromNameIndex(CTagItem* child, const std::string& name) {
  const auto map = m_nameIndex.find(child->GetTable());
  if (map == m_nameIndex.end()) return;
  const auto found = map->second->find(FoldName(name));
  // The entry may belong to another child that has since taken the name; that one must stay
  // findable.
  if (found != map->second->end() && found->second == child) map->second->erase(found);
  if (map->second->empty()) m_nameIndex.erase(map);
}

void CTagLevel::RenameInNameIndex(CTagItem* child, const std::string& oldName, const std::string& newName) {
  const std::string oldKey = FoldName(oldName);
  const std::string newKey = FoldName(newName);
  // A change of case only, "Pump" to "PUMP", leaves the key as it is.
  if (oldKey == newKey) return;
  const auto map = m_nameIndex.find(child->GetTable());
  if (map == m_nameIndex.end()) return;
  const auto found = map->second->find(oldKey);
  if (found != map->second->end() && found->second == child) map->second->erase(found);
  (*map->second)[newKey] = child;
}

CTagItem* CTagLevel::FindInNameIndex(CDataAccessBase* table, const std::string& name) const {
  const auto map = m_nameIndex.find(table);
  if (map == m_nameIndex.end()) return nullptr;
  const auto found = map->second->find(FoldName(name));
  return found != map->second->end() ? found->second : nullptr;
}
