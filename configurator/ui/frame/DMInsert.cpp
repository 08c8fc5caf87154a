/*
 * Supplies the insert menu's entries from the schema: the child tables of the current table's
 * branch, looked up by name.
 */
#include "configurator/ui/frame/DMInsert.h"

#include "configurator/database/DABLeaf.h"
#include "configurator/database/TablesDef.h"

namespace {

const CDABBranch* BranchOf(const std::string& tableName) {
  // Null for an unknown table as well as for a leaf that is no branch.
  return dynamic_cast<const CDABBranch*>(FindTableLeaf(tableName));
}

}  // namespace

BOOL CDMInsert::GetKnownIds(std::vector<UINT>& ids) const {
  ids.clear();
  if (m_schema == nullptr) return FALSE;
  for (CDataAccessBase* table : m_schema->Tables)
    if (table->RootFlag == 0) ids.push_back(static_cast<UINT>(table->ObjectTypeId));
  return TRUE;
}

int CDMInsert::GetLastIndex() const {
  const CDABBranch* branch = BranchOf(GetTableName());
  if (branch == nullptr || branch->Children().empty()) return -1;
  const CDataAccessBase* last = branch->Children().back()->Definition();
  return last != nullptr ? last->TableNumber : -1;
}

BOOL CDMInsert::GetEntry(int index, std::string& text, void*& data, UINT& commandId, UINT& stringId) {
  CDynaMenuBase::GetEntry(index, text, data, commandId, stringId);
  const CDABBranch* branch = BranchOf(GetTableName());
  // Index 0 has no entry; other indexes are matched with TableNumber, not with the child's
  // position, so gaps simply return FALSE.
  if (index == 0 || branch == nullptr) return FALSE;
  for (const auto& child : branch->Children()) {
    CDataAccessBase* table = child->Definition();
    if (table == nullptr || table->RootFlag != 0 || table->TableNumber != index) continue;
    data = table;
    stringId = static_cast<UINT>(table->ObjectTypeId);
    // The main menu uses the object type id itself as the command; other menus take a new id.
    commandId = GetMenuResourceId() == kMainMenuId ? stringId : NewCommandId();
    LoadText(stringId, text);
    return TRUE;
  }
  return FALSE;
}
