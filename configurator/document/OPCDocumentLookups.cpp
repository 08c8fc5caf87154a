// Objects found by location path or by row, and child tables by accessor class.

#include "configurator/database/DABLeaf.h"
#include "configurator/database/TablesDef.h"
#include "configurator/document/OPCDocument.h"

// Finds tree objects from outside descriptions: a path of names, or a table and row ID. A path is
// walked down from the root, each name matched against the table expected at that depth. A row is
// first looked for among the loaded objects; if it is not there, its parent's row is read from the
// database and found the same way, and the parent's children are loaded until the row appears.
// GetRowKey makes the key for such a search from an object.
CDataAccessBase* COPCDocument::FindChildTableByAccessor(const CDataAccessBase& table,
                                                        const std::string& accessorClassName) {
  for (CDataAccessBase* candidate : m_dbAccess.GetSchema().Tables) {
    if (candidate->ParentTableName == table.TableName && candidate->AccessorClassName == accessorClassName)
      return candidate;
  }
  return nullptr;
}

CTagLevel* COPCDocument::FindChildLevel(CTagLevel* level, const std::string& name, const std::string& tableName) {
  CTagItem* found = FindChildByName(level, name, tableName);
  return found != nullptr && found->IsLevel() ? static_cast<CTagLevel*>(found) : nullptr;
}

// The chain of table names is built upwards from tableName, leaving out the root's table, and must
// be as long as the path. For a table two steps below the root, a path of two names fits and one
// of three gives null.
CTagItem* COPCDocument::FindItemByLocationPath(const std::string& path, const std::string& tableName) {
  if (m_root == nullptr) return nullptr;
  std::vector<std::string> chain;
  for (std::string name = tableName;;) {
    const CDABLeaf* leaf = FindTableLeaf(name);
    const CDataAccessBase* table = leaf != nullptr ? leaf->Definition() : nullptr;
    if (table == nullptr) break;
    if (table->Kind != CDataAccessBase::kKindRoot) chain.insert(chain.begin(), table->TableName);
    name = table->ParentTableName;
  }
  std::vector<std::string> names;
  if (!SplitLocationPath(path, names) || names.size() != chain.size()) return nullptr;
  CTagItem* at = m_root;
  for (size_t i = 0; i < names.size(); ++i) {
    auto* level = static_cast<CTagLevel*>(at);
    at = FindChildLevel(level, names[i], chain[i]);
    // Only the last name may be an object that is not a level. Any earlier one must be a level,
    // which also keeps the cast above valid on the next round.
    if (at == nullptr && i + 1 == names.size()) at = FindChildByName(level, names[i], chain[i]);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// The key holds the base table's name, so a row shown through a recursive clone has the same key
// as in the original table. An object still in the new state, the root, or an ID that does not
// convert to a 32-bit integer gives an empty key.
SRowKey COPCDocument::GetRowKey(const CTagItem* item) const {
  if (item == nullptr || item == m_root || item->GetTable() == nullptr || item->GetState() == CTagItem::kNew)
    return {};
  const int column = item->GetIDColumn();
  const CRowValues& values = item->GetValues();
  CComVariant id;
  if (column < 0 || static_cast<size_t>(column) >= values.size() ||
      FAILED(VariantChangeType(&id, &values[column], 0, VT_I4)))
    return {};
  return {item->GetTable()->GetBaseTableName(), id.lVal};
}

namespace {

// A folder's parent folder is a row of its own table: a chain of rows longer than this is a cycle.
constexpr int kMaximumRowDepth = 64;

}  // namespace

CTagItem* COPCDocument::FindItemByRow(const SRowKey& key) {
  return FindItemByRowAt(key, kMaximumRowDepth);
}

CTagItem* COPCDocument::FindLoadedItemByRow(const SRowKey& key) {
  CComVariant id(key.id);
  // A row of a recursive table may be loaded under any of its clones.
  for (CDataAccessBase* table : m_dbAccess.GetSchema().Tables) {
    if (table->GetBaseTableName() != key.table) continue;
    CTagItem* found = m_dbAccess.FindByID(table->TableName, id);
    if (found != nullptr && !found->IsDeleted()) return found;
  }
  return nullptr;
}

// Loads ancestors into the tree as a side effect. If row 9 lies in folder 4 of the same table and
// neither is loaded, the call for 9 asks for 4 with depth 63, loads the children of 4 and then
// looks for 9 again.
CTagItem* COPCDocument::FindItemByRowAt(const SRowKey& key, int depth) {
  if (!key.IsValid() || m_root == nullptr || depth <= 0 || !IsConnected()) return nullptr;
  if (CTagItem* loaded = FindLoadedItemByRow(key)) return loaded;
  CTablesDef& schema = m_dbAccess.GetSchema();
  CDataAccessBase* table = schema.FindTable(key.table);
  CDataAccessBase* parentTable = table != nullptr ? schema.FindTable(table->ParentTableName) : nullptr;
  if (table == nullptr || parentTable == nullptr) return nullptr;
  CComVariant parentID;
  CComVariant recursiveParentID;
  if (!table->ReadParentIDs(m_dbAccess.GetSession(), key.id, parentID, recursiveParentID)) return nullptr;
  CTagItem* parent = m_root;
  // A parent in the same table takes precedence over the one in the parent table; with neither,
  // the row hangs directly below the root.
  if (recursiveParentID.vt != VT_EMPTY && recursiveParentID.vt != VT_NULL) {
    CComVariant id;
    if (FAILED(VariantChangeType(&id, &recursiveParentID, 0, VT_I4))) return nullptr;
    parent = FindItemByRowAt({key.table, id.lVal}, depth - 1);
  } else if (parentTable->Kind != CDataAccessBase::kKindRoot) {
    CComVariant id;
    if (FAILED(VariantChangeType(&id, &parentID, 0, VT_I4))) return nullptr;
    parent = FindItemByRowAt({parentTable->GetBaseTableName(), id.lVal}, depth - 1);
  }
  if (parent == nullptr || !parent->IsLevel() || !LoadSubItems(static_cast<CTagLevel*>(parent))) return nullptr;
  return FindLoadedItemByRow(key);
}
