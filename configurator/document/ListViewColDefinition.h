#pragma once
// The list columns of every level table: for each level table (its base table's name is the key,
// so the recursive copies of a table share the set of the table) the columns of its child tables
// merged by header id, their widths, display positions and visibility, which one sorts the list
// and which one names the rows. Built once from the schema; the user's layout is kept in the
// registry section "ListView_Columns", holding only what differs from the schema.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/registry/registry.h"

class CDataAccessBase;
class CProfileStore;
class CTablesDef;

class CListViewColDefinition {
 public:
  static constexpr const wchar_t* kSection = L"ListView_Columns";

  struct SColumn {
    int defaultOrder = 0;
    int defaultWidth = 0;
    BOOL defaultVisible = FALSE;
    int width = 0;
    int format = 0;  // 0 left, 1 right
    BOOL visible = FALSE;
    int order = 0;
    // Per child table number: the column's position in that table + 1 (0: none).
    std::vector<unsigned> fieldIndexes;

    // The position in the table of that number, -1 when it has no such column.
    int GetFieldIndex(int tableNumber) const;
  };
  struct SColumnSet {
    std::string name;
    std::map<int, SColumn> columns;
    std::vector<int> order;  // header ids in the order first met
    int sortColumn = 0;
    int defaultSortColumn = 0;
    BOOL ascending = TRUE;
    int nameColumn = 0;
    int visibleCount = 0;

    int GetFieldIndex(int columnId, int tableNumber) const;
    void LoadSettings(HKEY section);
    void SaveSettings(HKEY section) const;
    // The visible columns in display order, each once, whatever the stored orders hold: ties and
    // gaps keep their relative order, ties by the order first met.
    std::vector<int> GetShownColumns() const;
  };

  // Builds every set once and loads the layout from the profile when there is one; the number of
  // sets.
  int Init(CTablesDef& schema, const CProfileStore* profile = nullptr);
  BOOL IsBuilt() const { return m_built; }
  // Every set into the profile's section.
  void SaveSettings(const CProfileStore& profile) const;

  const SColumnSet* GetColumnSet(const std::string& tableName) const;
  const std::vector<int>* GetColumnOrderArray(const std::string& tableName) const;
  BOOL GetColumnVisibility(const std::string& tableName, int columnId, BOOL& visible) const;
  BOOL SetColumnVisibility(const std::string& tableName, int columnId, BOOL visible);
  BOOL GetSortOrder(const std::string& tableName, BOOL& ascending, int& columnId) const;
  BOOL SetSortOrder(const std::string& tableName, BOOL ascending, int columnId);
  BOOL GetColumnOrder(const std::string& tableName, int columnId, int& order) const;
  BOOL SetColumnOrder(const std::string& tableName, int columnId, int order);
  // -1 when the set or the column is unknown.
  int GetColumnWidth(const std::string& tableName, int columnId) const;
  BOOL SetColumnWidth(const std::string& tableName, int columnId, int width);
  int GetColumnFormat(const std::string& tableName, int columnId) const;
  // The position in table of its parent table's set's name column (-1 when table has none);
  // FALSE when the parent table has no set.
  BOOL GetColumnIndex(CDataAccessBase& table, int& index) const;
  BOOL IsOtherColumnSet(const std::string& first, const std::string& second) const;

 private:
  // The base table's name for a table of the schema, else the name itself.
  std::string KeyOf(const std::string& tableName) const;
  SColumnSet* Find(const std::string& tableName);
  const SColumn* FindColumn(const std::string& tableName, int columnId) const;
  SColumn* FindColumn(const std::string& tableName, int columnId);
  void AddTableColumns(SColumnSet& set, CDataAccessBase& table);

  std::map<std::string, std::unique_ptr<SColumnSet>> m_sets;
  CTablesDef* m_schema = nullptr;
  BOOL m_built = FALSE;
};
