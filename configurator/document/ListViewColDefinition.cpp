/*
 * Builds, for each table with child tables, one set of list columns, and answers questions about
 * it by table name and header id. Init must come first: it stores the schema that KeyOf needs to
 * map a name to its base table, merges the children's columns through AddTableColumns and then
 * lays the stored layout over the defaults. The getters and setters work on the sets in memory
 * alone, and a change reaches the registry only through SaveSettings. A set's columns map and its
 * order list are filled together, so every id in the list can be found in the map.
 */
#include "configurator/document/ListViewColDefinition.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <strings.h>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/TablesDef.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/ProfileStore.h"

namespace {

std::string ValueName(const std::string& set, int columnId, const char* member) {
  char id[16];
  // Padded to five digits: column 12 of a set "Group" gives "Group.00012.Width". The longest
  // 32-bit number takes 11 characters, so the buffer is large enough.
  std::snprintf(id, sizeof id, "%05ld", static_cast<long>(columnId));
  return set + "." + id + "." + member;
}

// Only a REG_DWORD value counts; anything else keeps the default.
int ReadRegistryDword(HKEY key, const std::string& name, int defaultValue) {
  DWORD type = 0, value = 0, size = sizeof value;
  // A null key also ends in the default, so a section that could not be opened loads as an
  // unchanged layout.
  if (key == nullptr || RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
                            ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return defaultValue;
  return static_cast<int>(value);
}

// A value equal to its default is removed, so the section holds only what the user changed.
void WriteRegistryDword(HKEY key, const std::string& name, int value, int defaultValue) {
  if (key == nullptr) return;
  // With the value gone, a later change of the schema's default also reaches users who never
  // altered this setting. Deleting a value that is not there does no harm, so the result is not
  // looked at.
  if (value == defaultValue) {
    RegDeleteValueA(key, name.c_str());
    return;
  }
  const auto stored = static_cast<DWORD>(value);
  RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored);
}

}  // namespace

int CListViewColDefinition::SColumn::GetFieldIndex(int tableNumber) const {
  if (tableNumber < 0 || static_cast<size_t>(tableNumber) >= fieldIndexes.size()) return -1;
  // Stored positions are one higher than the real ones, so the 0 that fills unused entries comes
  // out as -1, and a stored 4 as position 3.
  return static_cast<int>(fieldIndexes[static_cast<size_t>(tableNumber)]) - 1;
}

int CListViewColDefinition::SColumnSet::GetFieldIndex(int columnId, int tableNumber) const {
  const auto column = columns.find(columnId);
  return column != columns.end() ? column->second.GetFieldIndex(tableNumber) : -1;
}

void CListViewColDefinition::SColumnSet::LoadSettings(HKEY section) {
  ascending = ReadRegistryDword(section, name + ".SortAscendant", 1) != 0;
  sortColumn = ReadRegistryDword(section, name + ".SortBy", defaultSortColumn);
  // A stored sort column the set lacks would leave the rows sorted by nothing and the sort menu
  // without its mark; a width below 1 a column shown but out of reach: both take the default.
  if (columns.count(sortColumn) == 0) sortColumn = defaultSortColumn;
  // Only columns the schema gave the set are asked for, so stored values of other columns are
  // ignored. The defaults must therefore be complete before this runs.
  for (auto& [id, column] : columns) {
    column.width = ReadRegistryDword(section, ValueName(name, id, "Width"), column.defaultWidth);
    if (column.width < 1) column.width = column.defaultWidth;
    column.order = ReadRegistryDword(section, ValueName(name, id, "Order"), column.defaultOrder);
    column.visible = ReadRegistryDword(section, ValueName(name, id, "Visibility"), column.defaultVisible) != 0;
  }
}

void CListViewColDefinition::SColumnSet::SaveSettings(HKEY section) const {
  WriteRegistryDword(section, name + ".SortAscendant", ascending ? 1 : 0, 1);
  WriteRegistryDword(section, name + ".SortBy", sortColumn, defaultSortColumn);
  for (const auto& [id, column] : columns) {
    WriteRegistryDword(section, ValueName(name, id, "Width"), column.width, column.defaultWidth);
    WriteRegistryDword(section, ValueName(name, id, "Order"), column.order, column.defaultOrder);
    WriteRegistryDword(section, ValueName(name, id, "Visibility"), column.visible ? 1 : 0,
                       column.defaultVisible ? 1 : 0);
  }
}

std::vector<int> CListViewColDefinition::SColumnSet::GetShownColumns() const {
  std::vector<int> shown;
  for (int id : order)
    if (columns.at(id).visible) shown.push_back(id);
  // The sort is stable, so equal orders keep the sequence of the order list: ids 10, 11 and 12
  // with orders 2, 0 and 0 come out as 11, 12, 10.
  std::stable_sort(shown.begin(), shown.end(),
                   [this](int a, int b) { return columns.at(a).order < columns.at(b).order; });
  return shown;
}

int CListViewColDefinition::Init(CTablesDef& schema, const CProfileStore* profile) {
  // Later calls change nothing, not even when they bring a profile the first call did not have.
  if (m_built) return static_cast<int>(m_sets.size());
  // Set before the loop, because KeyOf falls back to the plain name without a schema and copies of
  // a table would then get sets of their own.
  m_schema = &schema;
  int made = 0;
  for (CDataAccessBase* table : schema.Tables) {
    // The first table of a base name that yields a set makes it for all its copies, and that
    // table's own name goes into the registry value names.
    if (table->TableName.empty() || m_sets.count(KeyOf(table->TableName)) != 0) continue;
    const auto* branch = dynamic_cast<const CDABBranch*>(FindTableLeaf(table->TableName));
    // A table that is no branch has no child tables, hence no rows to list below it.
    if (branch == nullptr) continue;
    auto set = std::make_unique<SColumnSet>();
    set->name = table->TableName;
    bool added = false;
    for (const auto& child : branch->Children()) {
      if (child->Definition() == nullptr) continue;
      AddTableColumns(*set, *child->Definition());
      added = true;
    }
    if (!added) continue;
    // The rows are sorted by their name column unless the user chose another. This has to precede
    // LoadSettings, which falls back to defaultSortColumn.
    set->sortColumn = set->defaultSortColumn = set->nameColumn;
    m_sets[KeyOf(table->TableName)] = std::move(set);
    ++made;
  }
  if (profile != nullptr) {
    HKEY section = profile->OpenKey(kSection, CProfileStore::Access::Create);
    // Runs even when the section could not be opened; each read then gives its default.
    for (auto& [key, set] : m_sets) set->LoadSettings(section);
    if (section != nullptr) RegCloseKey(section);
  }
  m_built = TRUE;
  return made;
}

void CListViewColDefinition::SaveSettings(const CProfileStore& profile) const {
  HKEY section = profile.OpenKey(kSection, CProfileStore::Access::Create);
  if (section == nullptr) return;
  for (const auto& [key, set] : m_sets) set->SaveSettings(section);
  RegCloseKey(section);
}

void CListViewColDefinition::AddTableColumns(SColumnSet& set, CDataAccessBase& table) {
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  if (columns == nullptr) return;
  // Holds positions in the table's column array rather than the columns, since the original
  // position is what fieldIndexes has to record after the sort.
  std::vector<ULONG> named;
  for (ULONG i = 0; i < count; ++i) {
    if (!columns[i].ColumnName.empty()) named.push_back(i);
  }
  // Columns with the same ListOrder stay in the order of the table.
  std::stable_sort(named.begin(), named.end(),
                   [&](ULONG a, ULONG b) { return columns[a].ListOrder < columns[b].ListOrder; });
  for (ULONG position : named) {
    const DAColumnDesc& column = columns[position];
    // A column with header id -1 gets no place in the list.
    if (column.HeaderStringId == -1) continue;
    // Child tables that use the same header id share one column. The first table to bring it
    // decides its format, visibility and order; later ones can only make it wider, so widths 80
    // and then 120 give 120.
    auto [at, created] = set.columns.try_emplace(column.HeaderStringId);
    SColumn& entry = at->second;
    if (created) {
      entry.defaultWidth = entry.width = column.ListWidth;
      entry.defaultVisible = entry.visible = column.Visible;
      entry.format = column.ListFormat;
      if (column.Visible) {
        // The first visible column of the whole set names the rows, so the sequence of the child
        // tables matters here.
        if (set.visibleCount == 0) set.nameColumn = column.HeaderStringId;
        // Only visible columns are numbered: visible, hidden, visible gives orders 0, 0 and 1, the
        // hidden one keeping its initial 0. The count runs on across the child tables.
        entry.defaultOrder = entry.order = set.visibleCount++;
      }
      set.order.push_back(column.HeaderStringId);
    } else if (column.ListWidth > entry.defaultWidth) {
      entry.defaultWidth = entry.width = column.ListWidth;
    }
    const auto number = static_cast<size_t>(table.TableNumber);
    // Grown to reach this table's number, with 0 for the tables between: position 2 in table 5
    // makes six entries, the last of them 3.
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

const CListViewColDefinition::SColumn* CListViewColDefinition::FindColumn(const std::string& tableName,
                                                                      int columnId) const {
  const SColumnSet* set = GetColumnSet(tableName);
  if (set == nullptr) return nullptr;
  const auto column = set->columns.find(columnId);
  return column != set->columns.end() ? &column->second : nullptr;
}

CListViewColDefinition::SColumn* CListViewColDefinition::FindColumn(const std::string& tableName, int columnId) {
  // as_const selects the const overload; without it this method would call itself. Casting the
  // const away is sound because the object is not const here.
  return const_cast<SColumn*>(std::as_const(*this).FindColumn(tableName, columnId));
}

const std::vector<int>* CListViewColDefinition::GetColumnOrderArray(const std::string& tableName) const {
  const SColumnSet* set = GetColumnSet(tableName);
  return set != nullptr ? &set->order : nullptr;
}

BOOL CListViewColDefinition::GetColumnVisibility(const std::string& tableName, int columnId, BOOL& visible) const {
  const SColumn* column = FindColumn(tableName, columnId);
  if (column == nullptr) return FALSE;
  // The caller's variable is written only on success and keeps its value when FALSE is returned.
  visible = column->visible;
  return TRUE;
}

BOOL CListViewColDefinition::SetColumnVisibility(const std::string& tableName, int columnId, BOOL visible) {
  SColumn* column = FindColumn(tableName, columnId);
  if (column == nullptr) return FALSE;
  column->visible = visible;
  return TRUE;
}

BOOL CListViewColDefinition::GetColumnOrder(const std::string& tableName, int columnId, int& order) const {
  const SColumn* column = FindColumn(tableName, columnId);
  if (column == nullptr) return FALSE;
  order = column->order;
  return TRUE;
}

BOOL CListViewColDefinition::SetColumnOrder(const std::string& tableName, int columnId, int order) {
  SColumn* column = FindColumn(tableName, columnId);
  if (column == nullptr) return FALSE;
  // The other columns are not renumbered. Two may then share an order, which GetShownColumns
  // settles.
  column->order = order;
  return TRUE;
}

int CListViewColDefinition::GetColumnWidth(const std::string& tableName, int columnId) const {
  const SColumn* column = FindColumn(tableName, columnId);
  return column != nullptr ? column->width : -1;
}

BOOL CListViewColDefinition::SetColumnWidth(const std::string& tableName, int columnId, int width) {
  SColumn* column = FindColumn(tableName, columnId);
  if (column == nullptr) return FALSE;
  // The width is taken unchecked; a stored one below 1 is replaced by the default at the next
  // load.
  column->width = width;
  return TRUE;
}

int CListViewColDefinition::GetColumnFormat(const std::string& tableName, int columnId) const {
  const SColumn* column = FindColumn(tableName, columnId);
  return column != nullptr ? column->format : -1;
}

BOOL CListViewColDefinition::IsOtherColumnSet(const std::string& first, const std::string& second) const {
  // Compares the keys rather than the names, so two copies of one table count as the same set.
  // Neither table needs to have a set.
  return strcasecmp(KeyOf(first).c_str(), KeyOf(second).c_str()) != 0;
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
  // A column the set lacks is refused, which keeps the rule LoadSettings also enforces: sortColumn
  // names a column of the set.
  if (set == nullptr || set->columns.count(columnId) == 0) return FALSE;
  set->ascending = ascending;
  set->sortColumn = columnId;
  return TRUE;
}

BOOL CListViewColDefinition::GetColumnIndex(CDataAccessBase& table, int& index) const {
  // Set first, so the caller reads -1 when the result is FALSE too. TRUE alone does not promise a
  // column: the table may lack the one that names the rows.
  index = -1;
  const SColumnSet* set = GetColumnSet(table.ParentTableName);
  if (set == nullptr) return FALSE;
  index = set->GetFieldIndex(set->nameColumn, table.TableNumber);
  return TRUE;
}
