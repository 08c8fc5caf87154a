#include "configurator/document/ListViewColDefinition.h"

#include <algorithm>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/TablesDef.h"

int CListViewColDefinition::Init(CTablesDef& schema) {
  if (m_built) return static_cast<int>(m_sets.size());
  m_schema = &schema;
  int made = 0;
  for (CDataAccessBase* table : schema.Tables) {
    if (table->TableName.empty() || m_sets.count(KeyOf(table->TableName)) != 0) continue;
    const auto* branch = dynamic_cast<const CDABBranch*>(FindTableLeaf(table->TableName));
    if (branch == nullptr) continue;
    auto set = std::make_unique<SColumnSet>();
    bool added = false;
    for (const auto& child : branch->Children()) {
      if (child->Definition() == nullptr) continue;
      AddTableColumns(*set, *child->Definition());
      added = true;
    }
    if (!added) continue;
    set->sortColumn = set->nameColumn;
    m_sets[KeyOf(table->TableName)] = std::move(set);
    ++made;
  }
  m_built = TRUE;
  return made;
}

void CListViewColDefinition::AddTableColumns(SColumnSet& set, CDataAccessBase& table) {
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  if (columns == nullptr) return;
  std::vector<ULONG> named;
  for (ULONG i = 0; i < count; ++i) {
    if (!columns[i].ColumnName.empty()) named.push_back(i);
  }
  std::stable_sort(named.begin(), named.end(),
                   [&](ULONG a, ULONG b) { return columns[a].ListOrder < columns[b].ListOrder; });
  for (ULONG position : named) {
    const DAColumnDesc& column = columns[position];
    if (column.HeaderStringId == -1) continue;
    auto [at, created] = set.columns.try_emplace(column.HeaderStringId);
    SColumn& entry = at->second;
    if (created) {
      entry.visible = column.Visible;
      if (column.Visible) {
        if (set.visibleCount == 0) set.nameColumn = column.HeaderStringId;
        ++set.visibleCount;
      }
      set.order.push_back(column.HeaderStringId);
    }
    const auto number = static_cast<size_t>(table.TableNumber);
    if (entry.fieldIndexes.size() <= number) entry.fieldIndexes.resize(number + 1, 0);
    entry.fieldIndexes[number] = position + 1;
  }
}

std::string CListViewColDefinition::KeyOf(const std::string& tableName) const {
  CDataAccessBase* table = m_schema != nullptr ? m_schema->FindTable(tableName) : nullptr;
  return table != nullptr ? table->GetBaseTableName() : tableName;
}

CListViewColDefinition::SColumnSet* CListViewColDefinition::Find(const std::string& tableName) {
  const auto found = m_sets.find(KeyOf(tableName));
  return found != m_sets.end() ? found->second.get() : nullptr;
}

const CListViewColDefinition::SColumnSet* CListViewColDefinition::GetColumnSet(const std::string& tableName) const {
  const auto found = m_sets.find(KeyOf(tableName));
  return found != m_sets.end() ? found->second.get() : nullptr;
}

BOOL CListViewColDefinition::GetColumnVisibility(const std::string& tableName, int columnId, BOOL& visible) const {
  const SColumnSet* set = GetColumnSet(tableName);
  if (set == nullptr) return FALSE;
  const auto column = set->columns.find(columnId);
  if (column == set->columns.end()) return FALSE;
  visible = column->second.visible;
  return TRUE;
}

BOOL CListViewColDefinition::SetColumnVisibility(const std::string& tableName, int columnId, BOOL visible) {
  SColumnSet* set = Find(tableName);
  if (set == nullptr) return FALSE;
  const auto column = set->columns.find(columnId);
  if (column == set->columns.end()) return FALSE;
  column->second.visible = visible;
  return TRUE;
}

BOOL CListViewColDefinition::GetSortOrder(const std::string& tableName, BOOL& ascending, int& columnId) const {
  const SColumnSet* set = GetColumnSet(tableName);
  if (set == nullptr) return FALSE;
  ascending = set->ascending;
  columnId = set->sortColumn;
  return TRUE;
}

BOOL CListViewColDefinition::SetSortOrder(const std::string& tableName, BOOL ascending, int columnId) {
  SColumnSet* set = Find(tableName);
  if (set == nullptr || set->columns.count(columnId) == 0) return FALSE;
  set->ascending = ascending;
  set->sortColumn = columnId;
  return TRUE;
}

BOOL CListViewColDefinition::GetColumnIndex(CDataAccessBase& table, int& index) const {
  index = -1;
  const SColumnSet* set = GetColumnSet(table.ParentTableName);
  if (set == nullptr) return FALSE;
  const auto column = set->columns.find(set->nameColumn);
  if (column != set->columns.end()) {
    const auto number = static_cast<size_t>(table.TableNumber);
    if (number < column->second.fieldIndexes.size() && column->second.fieldIndexes[number] != 0)
      index = static_cast<int>(column->second.fieldIndexes[number]) - 1;
  }
  return TRUE;
}
