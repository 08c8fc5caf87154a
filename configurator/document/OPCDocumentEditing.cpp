// Inserting, editing, writing and deleting objects, each written to the database at once, and
// the objects that refer to a written or removed one.

#include <algorithm>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/OleException.h"
#include "configurator/database/TablesDef.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/database/ValueConversion.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "configurator/document/RowTransaction.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/framework.h"

namespace {

IDocumentUIServices* Frame() {
  IDocumentUIServices* services = GetDocumentUIServices();
  return services != nullptr && services->HasMainFrame() ? services : nullptr;
}

// The text of an exception other than the database layer's, at most 512 characters.
std::string ExceptionText(const std::exception& exception) { return std::string(exception.what()).substr(0, 512); }

}  // namespace

// ---- inserting ----

CTagItem* COPCDocument::InsertNewItem(CTagLevel* parent, int objectTypeId) {
  if (parent == nullptr || m_dbAccess.FindLevel(parent->GetHandle()) != parent || parent->GetTable() == nullptr)
    return nullptr;
  if (!LoadSubItems(parent) || !CanInsertItem(parent, objectTypeId)) return nullptr;
  CDataAccessBase* table = FindChildTable(*parent->GetTable(), objectTypeId);
  if (table == nullptr) return nullptr;
  CTagItem* item = nullptr;
  if (table->Kind == CDataAccessBase::kKindLevel) {
    CTagLevel* level = CreateLevelObject();
    level->Create(parent, table, nullptr, &m_dbAccess, TRUE, nullptr);
    item = level;
  } else if (table->Kind == CDataAccessBase::kKindItem) {
    item = CreateItemObject();
    item->Create(parent, table, nullptr, &m_dbAccess, TRUE);
  } else {
    return nullptr;
  }
  parent->AppendChild(item);
  UpdateAllViews(nullptr, kHintItemInserted, item);
  UpdateAllViews(nullptr, kHintEditStateChanged, item);
  OnItemInserted(item);
  return item;
}

CTagItem* COPCDocument::InsertFromMenu(int objectTypeId, UINT menu) {
  auto* parent = dynamic_cast<CTagLevel*>(menu == kMenuTreeEdit ? GetContextItem() : GetCurrentItem());
  CTagItem* item = InsertNewItem(parent, objectTypeId);
  if (item == nullptr) return nullptr;
  const SHeldItem held = HoldItem(item);
  if (!ShowInsertedItem(item, menu)) {
    // The new item may have gone with its parent while ShowInsertedItem asked about a change.
    CancelItemEdit(FindHeldItem(held, FALSE), nullptr);
    return nullptr;
  }
  return item;
}

BOOL COPCDocument::ShowInsertedItem(CTagItem* item, UINT menu) {
  IDocumentUIServices* frame = Frame();
  const std::string rightPane = frame != nullptr ? frame->GetRightPaneViewClass() : std::string();
  std::string compared = rightPane;
  if (item->GetTable() != nullptr && item->GetTable()->FormViewClass != nullptr) {
    if (IDocumentUIServices* services = GetDocumentUIServices()) services->SetSetting(EDocumentSetting::kDetailsView, 1);
    compared = item->GetTable()->FormViewClass;
  }
  m_contextItem = item->GetHandle();
  if (compared == rightPane) {
    if (frame != nullptr) {
      if (menu == kMenuTreeEdit) {
        frame->PostCommand(kCommandRenameContextItem, ECommandTarget::kTreeView);
      } else {
        frame->PostCommand(kCommandRename, menu == kMenuMainEdit ? ECommandTarget::kListView : ECommandTarget::kActiveView);
      }
    }
    return TRUE;
  }
  CTagItem* current = GetCurrentItem();
  if (current != nullptr && current->GetState() != CTagItem::kStored) {
    // A Delete queued before the question may delete the current level, and the new item with it,
    // while the question is open.
    const SHeldItem heldCurrent = HoldItem(current);
    const SHeldItem heldItem = HoldItem(item);
    if (!SaveModified()) return FALSE;
    current = FindHeldItem(heldCurrent, FALSE);
    if (current != nullptr && current->GetState() != CTagItem::kStored) CancelItemEdit(current, nullptr);
    // Gone with the current level, it needs no box of its own: the level's Yes said so.
    item = FindHeldItem(heldItem, current != nullptr);
    if (item == nullptr) return FALSE;
  }
  if (!SetCurrentLevel(item->GetHandle(), nullptr, TRUE)) return FALSE;
  if (frame != nullptr) frame->PostLevelSelected();
  return TRUE;
}

// ---- editing ----

BOOL COPCDocument::BeginItemEdit(CTagItem* item, CViewBase* view) {
  if (item == nullptr || !CanEditItem(item) || !item->BeginEdit()) return FALSE;
  UpdateAllViews(view, kHintEditStateChanged, item);
  OnItemEditBegun(item);
  return TRUE;
}

BOOL COPCDocument::CancelItemEdit(CTagItem* item, CViewBase* view) {
  // Views cancel again while they hear of this cancel.
  if (m_cancelling) return TRUE;
  if (item == nullptr || item->GetState() == CTagItem::kStored || !CanCancelItemEdit(item)) return FALSE;
  m_cancelling = true;
  CTagItem* changed = item;
  if (item->GetState() == CTagItem::kNew) {
    item->SetShown(FALSE);
    UpdateAllViews(view, kHintItemRemoved, item);
    DeleteTreeObject(item);
    changed = nullptr;
  } else {
    item->CancelEdit();
  }
  UpdateAllViews(view, kHintEditStateChanged, changed);
  OnItemEditCancelled(changed);
  m_cancelling = false;
  return TRUE;
}

BOOL COPCDocument::SaveItemEdit(CTagItem* item, CViewBase* view, BOOL interactive) {
  if (item == nullptr) return FALSE;
  // A save nested in an operation that runs without dialogs brings none back.
  const BOOL previous = m_interactive;
  m_interactive = interactive;
  m_lastError.clear();
  BOOL written = FALSE;
  BOOL saved = FALSE;
  try {
    saved = WriteItem(item, written, view);
  } catch (COLEDBException& exception) {
    ReportOleDbException(item, exception);
  } catch (const std::exception& exception) {
    ReportItemWriteError(item, 50382, {ExceptionText(exception)});
  } catch (const COleException&) {
    ReportItemWriteError(item, 50382, {std::string()});
  } catch (const CUserException&) {
    ReportItemWriteError(item, 50382, {std::string()});
  }
  if (saved) {
    // The flag is the pending edit of the current item, which its form shows: a save of another
    // object (a rename or paste from a view while the form waits) leaves it to be asked for.
    if (item == GetCurrentItem()) SetModifiedFlag(FALSE);
    if (written) {
      UpdateAllViews(view, kHintItemSaved, item);
      NotifyReferencingItems(view, item, kHintItemSaved);
    } else {
      UpdateAllViews(view, kHintNothingWritten, item);
    }
  } else {
    item->CopyValues(1);
  }
  m_interactive = previous;
  return saved;
}

BOOL COPCDocument::IsTopLevelRecursive(CTagItem* item) {
  CDataAccessBase* table = item->GetTable();
  return table != nullptr && table->IsRecursive() && !table->IsClone() ? TRUE : FALSE;
}

void COPCDocument::LinkNewObject(CTagItem* item) {
  CTagLevel* parent = item->GetParent();
  CComVariant id = parent != nullptr ? GetItemValue(parent, parent->GetIDColumn(), TRUE, TRUE) : CComVariant();
  auto* level = item->IsLevel() ? static_cast<CTagLevel*>(item) : nullptr;
  CTagLevel* scope = level != nullptr && item->GetTable()->IsRecursive() ? level->GetRecursionScope() : nullptr;
  const int recursiveColumn = item->GetRecursiveParentIDColumn();
  if (scope != nullptr && scope != level) {
    CComVariant owner = GetItemValue(scope, scope->GetParentIDColumn(), TRUE, TRUE);
    SetItemValue(item, recursiveColumn, id, FALSE);
    SetItemValue(item, item->GetParentIDColumn(), owner, FALSE);
  } else {
    if (recursiveColumn >= 0) {
      CComVariant none;
      SetItemValue(item, recursiveColumn, none, FALSE);
    }
    SetItemValue(item, item->GetParentIDColumn(), id, FALSE);
  }
  CComVariant newID = GetNewID(item->GetTable()->GetBaseTableName());
  SetItemValue(item, item->GetIDColumn(), newID, FALSE);
}

BOOL COPCDocument::WriteItem(CTagItem* item, BOOL& written, CViewBase* view) {
  written = FALSE;
  if (IsReadOnly()) {
    ReportItemWriteError(item, 50245);
    return FALSE;
  }
  if (!ValidateItemName(item)) {
    ReportItemWriteError(item, 50219);
    return FALSE;
  }
  if (IsTopLevelRecursive(item) && !IsItemNameUnique(item)) {
    ReportItemWriteError(item, 50017);
    return FALSE;
  }
  const int state = item->GetState();
  if (state == CTagItem::kStored) return FALSE;
  // The ID, the change number, the row and its counter under one write lock; Save commits it.
  CRowTransaction transaction(*this);
  if (state == CTagItem::kNew) LinkNewObject(item);
  std::unique_ptr<CRowValues> oldValues;
  if (state == CTagItem::kEdited) oldValues = std::make_unique<CRowValues>(CopyItemValues(item, TRUE));
  CDataAccessBase& table = *item->GetTable();
  int sequenceColumn = -1;
  if (table.GetSequenceColumn(&sequenceColumn) != nullptr) {
    const LONG number = TakeSequenceNumber(table);
    if (number == -1) {
      // Never a row with -1: no incremental load of the runtime would read it.
      EndRowTransaction(false);
      ReportItemWriteError(item, 50382, {table.GetSequenceName()});
      return FALSE;
    }
    CComVariant sequence(number);
    SetItemValue(item, sequenceColumn, sequence, TRUE);
  }
  if (!ValidateItemBeforeSave(item, oldValues.get(), *item->GetEditBuffer())) return FALSE;
  try {
    written = SaveItemRow(item);
  } catch (COLEDBException& exception) {
    // The row is rolled back; its number's counter is written before anything is shown.
    EndRowTransaction(false);
    const std::vector<UINT>& messages = exception.GetMessageIds();
    // A row deleted elsewhere, a new one whose parent was, or one that refers to an object that was,
    // leaves the edit nowhere to go.
    for (UINT gone : {IDS_ROW_GONE, IDS_PARENT_GONE, IDS_REFERENCE_GONE}) {
      if (std::find(messages.begin(), messages.end(), gone) != messages.end())
        m_goneRows.push_back(item->GetHandle());
    }
    std::string column;
    if (!FindMissingRequiredValue(item, column)) {
      ReportItemWriteError(item, 50023, {column});
      return FALSE;
    }
    if (!IsItemNameUnique(item)) {
      ReportItemWriteError(item, 50017);
      return FALSE;
    }
    exception.AddError(state == CTagItem::kNew ? 50207 : 50208, {item->GetTypeName(), GetItemLocationPath(item)});
    if (OnSaveException(item, exception, m_interactive)) return FALSE;
    throw;
  }
  // A row with nothing to write ends its transaction here.
  EndRowTransaction(true);
  UpdateAllViews(view, kHintEditStateChanged, item);
  OnItemWritten(item, oldValues.get(), item->GetValues());
  if (!m_transactions.IsOpen()) m_modified.Flush();
  return TRUE;
}

BOOL COPCDocument::SaveItemRow(CTagItem* item) {
  const bool insert = item->GetState() == CTagItem::kNew;
  try {
    return item->Save();
  } catch (const COLEDBException& failure) {
    // The database refuses a row whose parent, or an object it refers to, another program has
    // deleted (a relationship of the row): said as such. Asked before the row's transaction ends,
    // while no other program can write.
    if (!failure.IsForeignKeyRefusal()) throw;
    if (insert && IsParentRowGone(item)) ThrowOleDbException(nullptr, IID_ICommand, IDS_PARENT_GONE);
    if (const CDataAccessBase* referenced = FindGoneReference(item))
      ThrowOleDbException(nullptr, IID_ICommand, IDS_REFERENCE_GONE,
                          {LoadObjectTypeName(static_cast<UINT>(referenced->ObjectTypeId))});
    throw;
  }
}

CDataAccessBase* COPCDocument::FindGoneReference(CTagItem* item) {
  CDataAccessBase* table = item->GetTable();
  ULONG count = 0;
  const DAColumnDesc* columns = table != nullptr ? table->GetColumns(&count) : nullptr;
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    if (columns[i].LookupTable.empty()) continue;
    const CComVariant id = GetItemValue(item, static_cast<int>(i), TRUE);
    if (id.vt == VT_EMPTY || id.vt == VT_NULL) continue;
    CDataAccessBase* referenced = m_dbAccess.GetSchema().FindTable(columns[i].LookupTable);
    if (referenced != nullptr && referenced->IsRowGone(m_dbAccess.GetSession(), id)) return referenced;
  }
  return nullptr;
}

BOOL COPCDocument::IsParentRowGone(CTagItem* item) {
  CTagLevel* parent = item->GetParent();
  CDataAccessBase* table = parent != nullptr ? parent->GetTable() : nullptr;
  if (table == nullptr || parent->GetState() == CTagItem::kNew) return FALSE;
  const CComVariant id = GetItemValue(parent, parent->GetIDColumn(), TRUE, TRUE);
  return table->IsRowGone(m_dbAccess.GetSession(), id) ? TRUE : FALSE;
}

BOOL COPCDocument::FindMissingRequiredValue(CTagItem* item, std::string& column) {
  column.clear();
  ULONG count = 0;
  const DAColumnDesc* columns = item->GetTable() != nullptr ? item->GetTable()->GetColumns(&count) : nullptr;
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    const DAColumnDesc& descriptor = columns[i];
    if (descriptor.Role == kRoleID || descriptor.Role == kRoleParentID || descriptor.ColumnName.empty() ||
        descriptor.Computed || descriptor.Nullable)
      continue;
    CComVariant value = GetItemValue(item, static_cast<int>(i), FALSE);
    bool empty = value.vt == VT_EMPTY || value.vt == VT_NULL;
    if (!empty) {
      try {
        ConvertVariant(&value, VT_BSTR, true);
        empty = SysStringLen(value.bstrVal) == 0;
      } catch (const CUserException&) {
      }
    }
    if (!empty) continue;
    column = descriptor.HeaderStringId != 0 && descriptor.HeaderStringId != -1
                 ? DatabaseString(static_cast<UINT>(descriptor.HeaderStringId))
                 : descriptor.ColumnName;
    return FALSE;
  }
  return TRUE;
}

// ---- deleting ----

BOOL COPCDocument::CanDeleteSubtree(CTagItem* item) {
  if (auto* level = dynamic_cast<CTagLevel*>(item)) {
    for (CTagLevel* child : level->GetChildLevels()) {
      if (!CanDeleteSubtree(child)) return FALSE;
    }
    for (CTagItem* child : level->GetChildItems()) {
      if (!CanDeleteItem(child)) return FALSE;
    }
  }
  return CanDeleteItem(item) && CanDeleteItemRow(item) ? TRUE : FALSE;
}

BOOL COPCDocument::DeleteItem(CTagItem* item, CViewBase* view, BOOL beginScope) {
  // Reached from events a running operation lets through: the operation may hold the object or one
  // below it, so it stays.
  if (item == nullptr || CProgressDlg::IsPumping()) return FALSE;
  CTransactionOb scope(this, CTransactionOb::kDelete, beginScope != FALSE);
  if (!CanDeleteSubtree(item)) return FALSE;
  // The pending edit goes only with the level it belongs to: when the current level is the object
  // or lies below it. Clearing it also when the object lies below the current level would drop the
  // form's pending edit of that level without a question.
  CTagItem* current = GetCurrentItem();
  if (current != nullptr && current->IsWithin(item) && IsModified()) SetModifiedFlag(FALSE);
  if (item->GetState() == CTagItem::kNew) return CancelItemEdit(item, view);
  if (IsReadOnly()) {
    ReportItemWriteError(item, 50245);
    return FALSE;
  }
  try {
    CRowTransaction transaction(*this);
    CRowSavepoint savepoint(m_savepoints, m_dbAccess.GetSession());
    if (!item->DeleteFromDatabase()) return FALSE;
    m_deleted.RecordDeletion(*item->GetTable(), item->GetValues(), m_transactions.IsOpen());
    savepoint.Release();
    EndRowTransaction(true);
  } catch (COLEDBException& exception) {
    if (!OnDeleteException(item, exception, m_interactive)) {
      exception.AddError(50022, {GetItemLocationPath(item)});
      ReportOleDbException(item, exception);
    }
    return FALSE;
  }
  OnItemDeleted(item);
  RemoveSubtreeFromViews(item, view);
  // A delete undone by a failed commit is back in the tree the failure read again.
  return EndScope(scope) ? TRUE : FALSE;
}

BOOL COPCDocument::ConfirmDeleteItem(CTagItem* item, CViewBase* view) {
  if (item == nullptr || CProgressDlg::IsPumping()) return FALSE;
  auto* level = dynamic_cast<CTagLevel*>(item);
  bool empty = true;
  if (level != nullptr && LoadSubItems(level)) empty = level->GetChildItems().empty() && level->GetChildLevels().empty();
  const UINT question = empty ? 50205 : 50204;
  const SHeldItem held = HoldItem(item);
  const std::string text = FormatDatabaseString(question, {held.typeName, held.path});
  if (DocumentMessageBox(text, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
  // Deleted while the question was open (a paste of its cut in another window, an earlier Delete
  // of this one), the object pointer would delete freed memory.
  item = FindHeldItem(held);
  return item != nullptr ? DeleteItem(item, view, TRUE) : FALSE;
}

COPCDocument::SHeldItem COPCDocument::HoldItem(CTagItem* item) {
  SHeldItem held;
  if (item == nullptr) return held;
  held.row = GetRowKey(item);
  held.handle = item->GetHandle();
  held.typeName = item->GetTypeName();
  held.path = GetItemLocationPath(item);
  return held;
}

CTagItem* COPCDocument::FindHeldItem(const SHeldItem& held, BOOL sayWhenGone) {
  CTagItem* item = held.row.IsValid() ? FindItemByRow(held.row) : m_dbAccess.FindItem(held.handle);
  if (item == nullptr && sayWhenGone)
    DocumentMessageBox(FormatDatabaseString(50250, {held.typeName, held.path}), MB_OK | MB_ICONERROR);
  return item;
}

BOOL COPCDocument::DeleteItemByHandle(DWORD handle, CViewBase* view) {
  CTagItem* item = m_dbAccess.FindItem(handle);
  return item != nullptr ? ConfirmDeleteItem(item, view) : FALSE;
}

void COPCDocument::RemoveSubtreeFromViews(CTagItem* item, CViewBase* view) {
  if (auto* level = dynamic_cast<CTagLevel*>(item)) {
    // Removing a child unlinks it from the lists, and the tree, choosing another row, cancels a new
    // object among the rest: walk the handles.
    std::vector<DWORD> levels;
    for (const CTagLevel* child : level->GetChildLevels()) levels.push_back(child->GetHandle());
    std::vector<DWORD> items;
    for (const CTagItem* child : level->GetChildItems()) items.push_back(child->GetHandle());
    for (const DWORD handle : levels) {
      if (CTagItem* child = m_dbAccess.FindItem(handle)) RemoveSubtreeFromViews(child, view);
    }
    for (const DWORD handle : items) {
      if (CTagItem* child = m_dbAccess.FindItem(handle)) NotifyItemRemoved(child, view);
    }
  }
  NotifyItemRemoved(item, view);
}

void COPCDocument::NotifyItemRemoved(CTagItem* item, CViewBase* view) {
  // Objects referring to it stay, with their edits: they are redrawn once it is gone (their
  // reference now reads "Lookup Error"), and the database keeps their rows anyway.
  std::vector<CTagItem*> referencing;
  if (item->GetTable() != nullptr && IsReferencedTable(item->GetTable()->TableName))
    CollectReferencingItems(referencing, item);
  std::vector<DWORD> handles;
  for (CTagItem* object : referencing) handles.push_back(object->GetHandle());
  const DWORD handle = item->GetHandle();
  UpdateAllViews(view, kHintItemRemoved, item);
  // The tree, choosing another row, cancels the new object that was chosen: that deleted it.
  if (m_dbAccess.FindItem(handle) != nullptr) {
    OnItemRemoved(item);
    DeleteTreeObject(item);
  }
  for (const DWORD referrer : handles) {
    if (CTagItem* object = m_dbAccess.FindItem(referrer)) UpdateAllViews(view, kHintItemSaved, object);
  }
}

void COPCDocument::DeleteTreeObject(CTagItem* item) {
  if (item == nullptr || item->GetTable() == nullptr) return;
  if (item->GetTable()->Kind == CDataAccessBase::kKindLevel) {
    DeleteLevelObject(static_cast<CTagLevel*>(item));
  } else if (item->GetTable()->Kind == CDataAccessBase::kKindItem) {
    DeleteItemObject(item);
  }
}
