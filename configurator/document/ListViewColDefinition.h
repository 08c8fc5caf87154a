#pragma once
// The list columns of every level table, in memory: for each level table (its base table's name
// is the key, so the recursive copies of a table share the set of the table) the columns of its
// child tables merged by header id, which of them are shown, which one sorts the list and which
// one names the rows. Built once from the schema.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CDataAccessBase;
class CTablesDef;

class CListViewColDefinition {
 public:
  struct SColumn {
    BOOL visible = FALSE;
    // Per child table number: the column's position in that table + 1 (0: none).
    std::vector<unsigned> fieldIndexes;
  };
  struct SColumnSet {
    std::map<int, SColumn> columns;
    std::vector<int> order;  // header ids in the order first met
    int sortColumn = 0;
    BOOL ascending = TRUE;
    int nameColumn = 0;
    int visibleCount = 0;
  };

  // Builds every set once; the number of sets.
  int Init(CTablesDef& schema);
  BOOL IsBuilt() const { return m_built; }
  const SColumnSet* GetColumnSet(const std::string& tableName) const;
  BOOL GetColumnVisibility(const std::string& tableName, int columnId, BOOL& visible) const;
  BOOL SetColumnVisibility(const std::string& tableName, int columnId, BOOL visible);
  BOOL GetSortOrder(const std::string& tableName, BOOL& ascending, int& columnId) const;
  BOOL SetSortOrder(const std::string& tableName, BOOL ascending, int columnId);
  // The position in table of its parent table's set's name column (-1 when table has none);
  // FALSE when the parent table has no set.
  BOOL GetColumnIndex(CDataAccessBase& table, int& index) const;

 private:
  // The base table's name for a table of the schema, else the name itself.
  std::string KeyOf(const std::string& tableName) const;
  SColumnSet* Find(const std::string& tableName);
  void AddTableColumns(SColumnSet& set, CDataAccessBase& table);

  std::map<std::string, std::unique_ptr<SColumnSet>> m_sets;
  CTablesDef* m_schema = nullptr;
  BOOL m_built = FALSE;
};
