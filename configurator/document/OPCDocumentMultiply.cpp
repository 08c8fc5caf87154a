// Multiply: numbered copies of one object beside it, made in the tree and saved one by one.

#include <algorithm>
#include <cstdio>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/MultiplyDlg.h"
#include "configurator/document/NewItemGuard.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/ui/core/framework.h"

BOOL IDocumentUIServices::RunMultiplyDialog(CMultiplyDlg&) { return FALSE; }

BOOL COPCDocument::MultiplyItem(CTagItem* item) {
  if (IsReadOnly()) {
    DocumentMessageBox(DatabaseString(50245), MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  if (item == nullptr) item = GetCurrentItem();
  std::unique_ptr<CMultiplyDlg> dialog = item != nullptr ? CreateMultiplyDialog(item) : nullptr;
  if (dialog == nullptr || IsItemReadOnly(item) || !CanMultiply(item)) return FALSE;
  GetItemName(item, dialog->m_baseText, FALSE);
  const SHeldItem held = HoldItem(item);
  dialog->m_itemText = held.path;
  dialog->m_hideSubtree = m_dbAccess.FindLevel(item->GetHandle()) == nullptr ? TRUE : FALSE;
  if (!RunMultiplyDialog(item, *dialog) || !dialog->IsValid()) return FALSE;
  // Deleted while the dialog was open (a paste of its cut in another window, a Delete of this one
  // queued before the dialog), the object pointer would be copied from freed memory.
  item = FindHeldItem(held);
  if (item == nullptr) return FALSE;
  CTagLevel* level = m_dbAccess.FindLevel(item->GetHandle());
  const BOOL withSubtree = level != nullptr && dialog->m_includingSubtree;

  LONG inserted = 0;
  LONG errors = 0;
  bool stored = true;
  {
    CTransactionOb scope(this, CTransactionOb::kMultiply);
    CProgressDlg progress;
    try {
      scope.ReserveChildIDs(item->GetParent(), item->GetObjectType(), dialog->m_numberOfItems);
    } catch (const COLEDBException&) {
      // Reserving only saves round trips; each save takes its own ID and reports its own failure.
    }
    const LONG total = dialog->m_numberOfItems * (withSubtree ? CountSubtree(level) + 1 : 1);
    StartProgress(kProgressMultiply, progress, static_cast<DWORD>(total));
    try {
      for (LONG i = 0; i < dialog->m_numberOfItems; ++i) {
        CTagItem* copy = DuplicateItem(item, nullptr, nullptr);
        if (copy == nullptr) return FALSE;
        CNewItemGuard guard(*this, copy);
        const std::string name = MakeMultiplyName(i, *dialog);
        SetItemName(copy, name);
        OnItemMultiplied(item, copy, *dialog);
        const std::string source = GetItemLocationPath(item);
        const std::string target = GetItemLocationPath(copy);
        SetProgressText(progress, 1, &source, &target);
        bool failed = !SaveItemEdit(copy, nullptr, TRUE);
        if (!failed && withSubtree && copy->IsLevel())
          failed = !DuplicateChildren(static_cast<CTagLevel*>(copy), level, &inserted, &progress);
        if (!failed) {
          ++inserted;
          continue;
        }
        ++errors;
        // A failed save put the buffer back; the question names the copy that failed.
        if (copy->GetState() == CTagItem::kNew) SetItemName(copy, name);
        if (!AskContinueMultiply(item, copy, *dialog, i)) break;
      }
    } catch (const CUserException&) {
      // The copy of that moment went with its guard; the summary follows.
    }
    progress.Close();
    CDocumentWaitCursor waitCursor;
    stored = EndScope(scope);
  }
  // A failed commit was said, with the copies undone, and the tree read again: the item is gone.
  if (!stored) return FALSE;
  ReportMultiplyResult(item, dialog->m_numberOfItems, inserted, errors);
  return TRUE;
}

std::string COPCDocument::MakeMultiplyName(LONG index, const CMultiplyDlg& dialog) {
  char number[64];
  std::snprintf(number, sizeof(number), "%0*ld", static_cast<int>(dialog.m_numericPlaces), static_cast<long>(dialog.m_firstNumber) + index);
  return dialog.m_baseText + number;
}

CTagItem* COPCDocument::DuplicateItem(CTagItem* source, CViewBase* view, CTagLevel* parent) {
  if (source == nullptr) return nullptr;
  if (parent == nullptr) parent = source->GetParent();
  if (parent == nullptr || !LoadSubItems(parent) || !CanInsertItem(parent, source->GetObjectType())) return nullptr;
  CTagItem* copy = nullptr;
  if (source->IsLevel()) {
    CTagLevel* level = CreateLevelObject();
    if (!level->CreateAsCopy(*static_cast<CTagLevel*>(source), parent)) {
      DeleteLevelObject(level);
      return nullptr;
    }
    copy = level;
  } else {
    copy = CreateItemObject();
    if (!copy->CreateAsCopy(*source, parent)) {
      DeleteItemObject(copy);
      return nullptr;
    }
  }
  parent->AppendChild(copy);
  UpdateAllViews(view, kHintItemInserted, copy);
  UpdateAllViews(view, kHintEditStateChanged, copy);
  return copy;
}

BOOL COPCDocument::DuplicateChildren(CTagLevel* level, CTagLevel* source, LONG* inserted, CProgressDlg* progress) {
  if (level == nullptr || source == nullptr || !LoadSubItems(source)) return FALSE;
  // Copied from lists taken now: the copies below a level of the source's own subtree would
  // otherwise be walked again.
  const std::vector<CTagItem*> items = source->GetChildItems();
  const std::vector<CTagLevel*> levels = source->GetChildLevels();
  const auto duplicate = [&](CTagItem* child) -> CTagItem* {
    // A child never saved is not copied: a copy takes the stored values, which for it are the
    // defaults and not what the user typed, so every copy would write a row the user never saved
    // (or, with the default's empty name, fail and stop the copy of the subtree).
    if (child->GetState() == CTagItem::kNew) return child;
    CTagItem* copy = DuplicateItem(child, nullptr, level);
    if (copy == nullptr) return nullptr;
    CNewItemGuard guard(*this, copy);
    if (progress != nullptr) {
      const std::string from = GetItemLocationPath(child);
      const std::string to = GetItemLocationPath(copy);
      SetProgressText(*progress, 1, &from, &to);
    }
    OnSubitemDuplicated(child, copy);
    if (!SaveItemEdit(copy, nullptr, TRUE)) return nullptr;
    if (inserted != nullptr) ++*inserted;
    return copy;
  };
  for (CTagItem* child : items) {
    if (duplicate(child) == nullptr) return FALSE;
  }
  for (CTagLevel* child : levels) {
    if (!LoadSubItems(child)) return FALSE;
    CTagItem* copy = duplicate(child);
    if (copy == nullptr) return FALSE;
    if (copy != child && !DuplicateChildren(static_cast<CTagLevel*>(copy), child, inserted, progress)) return FALSE;
  }
  return TRUE;
}

LONG COPCDocument::CountSubtree(CTagLevel* level) {
  if (level == nullptr || !LoadSubItems(level)) return 0;
  // What DuplicateChildren copies: children never saved are not.
  const auto saved = [](const CTagItem* child) { return child->GetState() != CTagItem::kNew; };
  LONG count = static_cast<LONG>(std::count_if(level->GetChildItems().begin(), level->GetChildItems().end(), saved));
  for (CTagLevel* child : level->GetChildLevels())
    if (saved(child)) count += 1 + CountSubtree(child);
  return count;
}

std::unique_ptr<CMultiplyDlg> COPCDocument::CreateMultiplyDialog(CTagItem*) { return std::make_unique<CMultiplyDlg>(); }

BOOL COPCDocument::RunMultiplyDialog(CTagItem*, CMultiplyDlg& dialog) {
  IDocumentUIServices* services = GetDocumentUIServices();
  return services != nullptr ? services->RunMultiplyDialog(dialog) : FALSE;
}

BOOL COPCDocument::AskContinueMultiply(CTagItem*, CTagItem* failed, const CMultiplyDlg& dialog, LONG index) {
  std::string text = FormatDatabaseString(50217, {GetItemLocationPath(failed)});
  if (index < dialog.m_numberOfItems - 1)
    return DocumentMessageBox(text + DatabaseString(50218), MB_YESNO | MB_ICONQUESTION) == IDYES ? TRUE : FALSE;
  DocumentMessageBox(text, MB_OK | MB_ICONSTOP);
  return TRUE;
}

void COPCDocument::ReportMultiplyResult(CTagItem*, LONG, LONG inserted, LONG errors) {
  std::string text = FormatDatabaseString(inserted == 1 ? 50215 : 50214, {std::to_string(inserted)});
  if (errors > 0) text += "\n" + FormatDatabaseString(50216, {std::to_string(errors)});
  DocumentMessageBox(text, MB_OK | MB_ICONINFORMATION);
}
