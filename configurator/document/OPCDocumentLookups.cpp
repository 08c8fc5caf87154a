// Objects found by location path, and child tables by accessor class.

#include "configurator/database/DABLeaf.h"
#include "configurator/document/OPCDocument.h"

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
    if (at == nullptr && i + 1 == names.size()) at = FindChildByName(level, names[i], chain[i]);
    if (at == nullptr) return nullptr;
  }
  return at;
}
