// Bringing the tree back in line with the database: the global and subtree refresh commands and
// the bulk loader, which reads whole tables with one rowset each and hangs their rows under the
// objects already in memory.

#include <memory>
#include <vector>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/TagItemDataStore.h"
#include "platform/com/ComVariant.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/framework.h"

namespace {

bool IsTableOrClone(CDataAccessBase* candidate, CDataAccessBase* table) {
  return candidate == table || (candidate->IsClone() && candidate->GetBaseTableName() == table->GetBaseTableName());
}

bool IsCloneOf(CDataAccessBase* candidate, CDataAccessBase* table) {
  return candidate != table && candidate->IsClone() && candidate->GetBaseTableName() == table->GetBaseTableName();
}

void FileRow(CTagItemDataStore& store, const CComVariant& key, std::unique_ptr<CRowValues> row) {
  CComVariant id;
  // A row without a parent can hang under nothing in memory.
  if (key.vt == VT_EMPTY || key.vt == VT_NULL || FAILED(VariantChangeType(&id, &key, 0, VT_I4))) return;
  store.AddValue(id.lVal, std::move(row));
}

}  // namespace

void COPCDocument::MapRefreshCommands() {
  MapCommand(kCommandGlobalRefresh, [this] { OnGlobalRefresh(); });
  MapUpdate(kCommandGlobalRefresh, [this](CCmdUI& ui) { OnUpdateGlobalRefresh(ui); });
  MapCommand(kCommandSubtreeRefresh, [this] { OnSubtreeRefresh(); });
  MapUpdate(kCommandSubtreeRefresh, [this](CCmdUI& ui) { OnUpdateSubtreeRefresh(ui); });
}

void COPCDocument::OnUpdateGlobalRefresh(CCmdUI& ui) { ui.Enable(IsConnected()); }

void COPCDocument::OnUpdateSubtreeRefresh(CCmdUI& ui) {
  CTagItem* current = GetCurrentItem();
  ui.Enable(IsConnected() && current != nullptr && m_dbAccess.FindLevel(current->GetHandle()) != nullptr);
}

void COPCDocument::OnGlobalRefresh() {
  if (IsModified()) {
    if (DocumentMessageBox(DatabaseString(50242), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
    SetModifiedFlag(FALSE);
  }
  ReloadTree();
}

BOOL COPCDocument::ReloadIfRowsGone() {
  if (m_goneRows.empty() || m_transactions.IsOpen() || CProgressDlg::IsPumping()) return FALSE;
  // Nothing to ask about an edit whose object has no row, or whose reference names an object that has
  // none: it cannot be stored or kept.
  CTagItem* current = GetCurrentItem();
  for (const DWORD handle : m_goneRows) {
    CTagItem* gone = m_dbAccess.FindItem(handle);
    if (current != nullptr && gone != nullptr && current->IsWithin(gone)) SetModifiedFlag(FALSE);
  }
  m_goneRows.clear();
  ReloadTreeAfterAsking();
  return TRUE;
}

void COPCDocument::ReloadTree() {
  DeleteContents();
  IDocumentUIServices* services = GetDocumentUIServices();
  if (services != nullptr && services->HasMainFrame()) {
    services->InitialUpdateFrame(nullptr, TRUE);
    services->ActivateTreeView();
  }
  MarkCutRows();
}

void COPCDocument::ReloadTreeAfterAsking() { ReloadTreeKeepingEdit(IsModified() && !SaveModified()); }

bool COPCDocument::ReloadTreeKeepingEdit(bool keepEdit) {
  // Handles go with the reload, location paths with a rename or a move elsewhere: the row stays.
  const SRowKey row = GetRowKey(GetCurrentItem());
  SetModifiedFlag(FALSE);
  ReloadTree();
  CTagItem* again = row.IsValid() ? FindItemByRow(row) : nullptr;
  if (again == nullptr) return false;
  SetCurrentLevel(again->GetHandle(), nullptr, FALSE);
  if (!keepEdit || !BeginItemEdit(again, nullptr)) return false;
  SetModifiedFlag(TRUE);
  return true;
}

void COPCDocument::AskAboutKeptEdit() {
  // The box before may have read the views again and asked already.
  if (!IsModified()) return;
  // The form takes the object read again before Yes applies what it shows, and shows the answer
  // after: what was typed still pending, dropped, or stored.
  UpdateAllViews(nullptr, kHintCurrentItemChanged, GetCurrentItem());
  SaveModified();
  UpdateAllViews(nullptr, kHintCurrentItemChanged, GetCurrentItem());
}

BOOL COPCDocument::ConfirmSubtreeReload(CTagLevel* level) {
  if (level != nullptr && level->HasEditedDescendants()) {
    if (DocumentMessageBox(DatabaseString(50243), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return FALSE;
    SetModifiedFlag(FALSE);
  }
  return TRUE;
}

void COPCDocument::OnSubtreeRefresh() {
  if (!IsConnected()) return;
  CTagItem* current = GetCurrentItem();
  CTagLevel* level = current != nullptr ? m_dbAccess.FindLevel(current->GetHandle()) : nullptr;
  if (level == nullptr) return;
  // The question and the errors dialog run loops in which a Delete queued before them may delete
  // the level.
  const SHeldItem held = HoldItem(level);
  if (!ConfirmSubtreeReload(level)) return;
  if ((level = dynamic_cast<CTagLevel*>(FindHeldItem(held))) == nullptr) return;
  UpdateAllViews(nullptr, kHintSubtreeReloaded, level);
  OnSubtreeReload(level);
  try {
    level->Reload();
  } catch (COLEDBException& exception) {
    exception.AddError(50381, {level->GetTypeName(), GetItemLocationPath(level)});
    ReportOleDbException(level, exception);
    if ((level = dynamic_cast<CTagLevel*>(FindHeldItem(held))) == nullptr) return;
  }
  MarkCutRows();
  UpdateAllViews(nullptr, kHintCurrentItemChanged, level);
}

// ---- the bulk loader ----

BOOL COPCDocument::LoadSubtree(CTagLevel* level) {
  if (level == nullptr || level->GetTable() == nullptr) return FALSE;
  try {
    if (level->GetTable()->GetParentIDColumn() != nullptr) {
      RefreshLevelTables(level);
      return TRUE;
    }
    level->LoadChildren();
    std::vector<CTagLevel*> queued;
    for (CTagLevel* child : level->GetChildLevels()) {
      if (child->GetTable()->GetParentIDColumn() != nullptr) {
        if (!LoadSubtree(child)) return FALSE;
      } else {
        child->LoadChildren();
        queued.push_back(child);
      }
    }
    for (CTagLevel* child : queued) {
      if (HasRecursiveChildTable(child)) {
        RefreshLevelTables(child);
      } else if (!LoadSubtree(child)) {
        return FALSE;
      }
    }
    return TRUE;
  } catch (COLEDBException&) {
    return FALSE;
  }
}

void COPCDocument::RefreshLevelTables(CTagLevel* level) {
  if (level == nullptr || level->GetTable() == nullptr) return;
  if (const CDABLeaf* node = FindTableLeaf(level->GetTable()->TableName)) RefreshTablesUnder(node);
}

void COPCDocument::RefreshTablesUnder(const CDABLeaf* node) {
  const auto* branch = dynamic_cast<const CDABBranch*>(node);
  if (branch == nullptr) return;
  for (const auto& child : branch->Children()) {
    RefreshTable(child.get());
    if (child->IsBranch() && !child->Definition()->IsClone()) RefreshTablesUnder(child.get());
  }
}

BOOL COPCDocument::HasRecursiveChildTable(CTagLevel* level) {
  if (level == nullptr || level->GetTable() == nullptr) return FALSE;
  const auto* branch = dynamic_cast<const CDABBranch*>(FindTableLeaf(level->GetTable()->TableName));
  if (branch == nullptr) return FALSE;
  for (const auto& child : branch->Children()) {
    if (child->Definition()->GetRecursiveParentIDColumn() != nullptr && child->Definition()->IsRecursive())
      return TRUE;
  }
  return FALSE;
}

namespace {

// Hangs the store's rows under the loaded objects of the node's parent table that have not read
// the node's table; every entry whose object was found leaves the store.
void AttachRows(CTagItemDataStore& store, const CDABLeaf* node, CDBAccess& objects) {
  if (node->Parent() == nullptr) return;
  const CItemHandleMap::CIDIndex* parents = objects.GetIDIndex(node->Parent()->Definition()->TableName);
  if (parents == nullptr) return;
  CDataAccessBase* table = node->Definition();
  for (CTagItemDataStore::Position position = store.GetStartPosition(); !store.IsEndPosition(position);) {
    LONG key = 0;
    CItemData* group = nullptr;
    store.GetNextAssoc(position, key, group);
    const auto found = parents->find(key);
    if (found == parents->end()) continue;
    auto* level = dynamic_cast<CTagLevel*>(found->second);
    if (level != nullptr && !level->IsTableLoaded(table)) level->AdoptRows(group->Rows(), table);
    store.RemoveKey(key);
  }
}

template <class Matching>
void AttachRowsInTree(CTagItemDataStore& store, const CDABLeaf* node, CDBAccess& objects, const Matching& matching) {
  const auto* branch = dynamic_cast<const CDABBranch*>(node);
  if (branch == nullptr) return;
  for (const auto& child : branch->Children()) {
    if (store.IsEmpty()) return;
    if (matching(child->Definition())) AttachRows(store, child.get(), objects);
    if (child->IsBranch() && !store.IsEmpty()) AttachRowsInTree(store, child.get(), objects, matching);
  }
}

// Marks the table's recursive clones loaded on every level below whose table holds them, so that
// a folder without subfolders asks the database nothing more.
void MarkRecursiveTableLoaded(CTagLevel* level, CDataAccessBase* table) {
  for (CTagLevel* child : level->GetChildLevels()) {
    const auto* branch = dynamic_cast<const CDABBranch*>(FindTableLeaf(child->GetTable()->TableName));
    if (branch != nullptr) {
      for (const auto& node : branch->Children()) {
        if (IsTableOrClone(node->Definition(), table)) child->MarkTableLoaded(node->Definition());
      }
    }
    MarkRecursiveTableLoaded(child, table);
  }
}

}  // namespace

void COPCDocument::RefreshTable(const CDABLeaf* node) {
  CDataAccessBase* table = node != nullptr ? node->Definition() : nullptr;
  if (table == nullptr || table->IsUpToDate() || m_root == nullptr) return;
  int parentColumn = -1;
  int recursiveColumn = -1;
  table->GetParentIDColumn(&parentColumn);
  const bool recursive = table->GetRecursiveParentIDColumn(&recursiveColumn) != nullptr;
  CTagItemDataStore parents;
  CTagItemDataStore recursiveParents;
  try {
    for (bool more = table->OpenTopLevel(m_dbAccess.GetSession()); more; more = table->MoveNext()) {
      auto row = std::make_unique<CRowValues>();
      if (!table->ReadRowValues(*row)) break;
      const auto at = [&row](int column) {
        return column >= 0 && static_cast<size_t>(column) < row->size() ? (*row)[column] : CComVariant();
      };
      const CComVariant recursiveParent = at(recursiveColumn);
      const CComVariant parent = at(parentColumn);
      if (recursive && recursiveParent.vt != VT_EMPTY) {
        FileRow(recursiveParents, recursiveParent, std::move(row));
      } else {
        FileRow(parents, parent, std::move(row));
      }
    }
  } catch (...) {
    table->CloseRowset();
    throw;
  }
  table->CloseRowset();
  const CDABLeaf* root = FindTableLeaf(m_root->GetTable()->TableName);
  if (!parents.IsEmpty() && root != nullptr) {
    // The top rows of a recursive table belong under the objects of its own parent table only: a
    // clone's parent is the table itself, whose IDs are not the parents' IDs.
    AttachRowsInTree(parents, root, m_dbAccess, [table, recursive](CDataAccessBase* candidate) {
      return recursive ? candidate == table : IsTableOrClone(candidate, table);
    });
    if (!recursiveParents.IsEmpty())
      AttachRowsInTree(recursiveParents, root, m_dbAccess,
                       [table](CDataAccessBase* candidate) { return IsCloneOf(candidate, table); });
    if (node->IsBranch() && table->IsRecursive()) MarkRecursiveTableLoaded(m_root, table);
  }
  table->SetUpToDate(true);
}
