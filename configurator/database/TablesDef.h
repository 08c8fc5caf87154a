#pragma once
// The configurator's schema of the configuration database: one definition per table, arranged in
// the data-access tree that mirrors the configuration tree, the recursive folder tables unfolded
// into six clones each, and one lookup definition per table that others refer to. It also checks
// a database's structure against the definitions and owns the upgrade manager.
//
// Tables lists the 61 definitions in tree order, clones included; RegisteredTables the 25 in the
// order the schema registers them, without clones (Root, then the tables of the tree table).
// Built once per connection; the process holds one schema at a time.

#include <memory>
#include <string>
#include <vector>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/LookupDef.h"
#include "configurator/database/UpgradeDBManager.h"

class IConfigurationTree;

class CTablesDef {
 public:
  CTablesDef();
  virtual ~CTablesDef();
  CTablesDef(const CTablesDef&) = delete;
  CTablesDef& operator=(const CTablesDef&) = delete;

  // Exact name, clones included; null for none.
  CDataAccessBase* FindTable(const std::string& tableName) const;
  // Adds at the head of list the named table and its parents: list then runs from Root down.
  void GetParentChain(std::vector<CDataAccessBase*>& list, const std::string& tableName) const;
  // The column of the first table (in Tables order) of the object type.
  const DAColumnDesc* FindColumnByObjectType(const std::string& column, int objectTypeId) const;
  // Case-insensitive.
  CLookupDef* FindLookupDef(const std::string& tableName) const;
  void ResetUpToDateFlags();
  void UpdateDependentItems(IConfigurationTree& document);
  void ResetStructureCheck();
  // True when every table passes; otherwise the first failing table in Tables order: its name in
  // missingTables, with its missing columns in missingColumns (none when the table is missing).
  bool CheckStructure(const CSession& session, std::vector<std::string>& missingColumns,
                      std::vector<std::string>& missingTables);

  const std::vector<CDataAccessBase*>& RegisteredTables() const { return m_registered; }
  CUpgradeDBManager* GetUpgradeManager() const { return UpgradeManager.get(); }
  CDABBranch* GetAccessTree() const { return AccessTree.get(); }

  std::vector<CDataAccessBase*> Tables;
  std::vector<std::unique_ptr<CLookupDef>> Lookups;
  bool RootInLocationPaths = false;

 private:
  void BuildAccessTree(std::vector<std::unique_ptr<CDataAccessBase>>& definitions);
  void CollectLookups();
  void BuildLookupChains();

  std::unique_ptr<CUpgradeDBManager> UpgradeManager;
  std::unique_ptr<CDABBranch> AccessTree;
  std::vector<CDataAccessBase*> m_registered;
};
