// The copy and move engine: copied objects inserted under a level, each into the fitting child
// table, with a free name, references resolved by location path and new IDs from this database.

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "configurator/database/UserException.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/NewItemGuard.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/framework.h"

namespace {

// Pastes the objects held in a storage under one level of the tree. InsertStorage takes the
// top-level items first and then the levels; InsertDataItem and InsertDataLevel check a move and
// let InsertCopiedObject create, fill, name and save a single object. InsertDataLevel then calls
// itself with the level just created as the new destination, so a parent has its row before its
// children link to it. A failed step sets a refusal, the ID of a database string, which
// AskProceedCopyMove turns into a question or a final message.
constexpr int kMaximumRenamings = 10000;

}  // namespace

BOOL COPCDocument::InsertStorage(CDataStorage& storage, CTagLevel* destination) {
  if (IsReadOnly()) {
    DocumentMessageBox(DatabaseString(50245), MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  if (destination == nullptr) return FALSE;
  // A cut from another database runs as a copy here: the move checks look up the source by path in
  // this tree, where it does not lie. The messages still follow IsCut.
  const BOOL move = IsFromThisDatabase(storage) && storage.IsCut() ? TRUE : FALSE;
  CTransactionOb scope(this, CTransactionOb::kPaste, !m_transactions.IsOpen());
  CProgressDlg progress;
  StartProgress(storage.IsCut() ? kProgressMove : kProgressCopy, progress, static_cast<DWORD>(storage.CountObjects()));
  std::map<std::string, DWORD> counts;
  storage.CollectIDSizeInfo(counts);
  for (const auto& [table, count] : counts) {
    try {
      scope.ReserveIDs(table.c_str(), static_cast<long>(count));
    } catch (...) {
      // Reserving only saves round trips; each save still takes its own ID.
    }
  }
  BOOL succeeded = TRUE;
  try {
    const auto& items = storage.GetItems();
    const auto& levels = storage.GetLevels();
    for (size_t i = 0; i < items.size(); ++i) {
      UINT refusal = 0;
      if (InsertDataItem(*items[i], destination, refusal, &progress, move)) continue;
      succeeded = FALSE;
      // With two items and one level, the second item is not the last, since the level follows,
      // but the level is. The last refusal gets a box with OK alone, so its answer is not IDYES
      // and the paste ends with FALSE.
      const BOOL last = i + 1 == items.size() && levels.empty() ? TRUE : FALSE;
      if (AskProceedCopyMove(storage.IsCut(), storage.GetSourcePath(), *items[i], destination, refusal, last) != IDYES)
        return FALSE;
    }
    for (size_t i = 0; i < levels.size(); ++i) {
      UINT refusal = 0;
      if (InsertDataLevel(*levels[i], destination, refusal, move, &progress)) continue;
      succeeded = FALSE;
      const BOOL last = i + 1 == levels.size() ? TRUE : FALSE;
      if (AskProceedCopyMove(storage.IsCut(), storage.GetSourcePath(), *levels[i], destination, refusal, last) != IDYES)
        return FALSE;
    }
  } catch (const CUserException&) {
    succeeded = FALSE;
  }
  return succeeded;
}

CTagItem* COPCDocument::InsertCopiedObject(const CDataItem& copy, CTagLevel* destination, UINT& refusal,
                                           CProgressDlg* progress) {
  // An object type ID of 0 means the copy has none, and the child table is then found by its
  // accessor name.
  CDataAccessBase* table = copy.GetObjectTypeId() != 0
                               ? FindChildTable(*destination->GetTable(), static_cast<int>(copy.GetObjectTypeId()))
                               : FindChildTableByAccessor(*destination->GetTable(), copy.GetAccessorName());
  if (table == nullptr) {
    refusal = 50224;
    return nullptr;
  }
  if (!const_cast<CDataItem&>(copy).IsSameStructure(*table)) {
    refusal = 50225;
    return nullptr;
  }
  const CRowValues values = copy.GetValuesForTable(*table, *this);
  CTagItem* item = InsertNewItem(destination, table->ObjectTypeId);
  if (item == nullptr) {
    refusal = 50226;
    return nullptr;
  }
  CNewItemGuard guard(*this, item);
  if (!SetItemValues(item, values)) {
    refusal = 50226;
    return nullptr;
  }
  // Keeps the handle and not the new path, because the next line may still change the name.
  if (m_pastedObjects != nullptr) (*m_pastedObjects)[copy.GetLocationPath()] = item->GetHandle();
  // The free name has to be set before the save: WriteItem refuses a duplicate name in a top-level
  // recursive table.
  MakeCopyName(item);
  OnItemCopied(item);
  if (progress != nullptr) {
    const std::string target = GetItemLocationPath(item);
    SetProgressText(*progress, 1, &copy.GetLocationPath(), &target);
  }
  // Copied values of the ID and parent ID columns do not reach the new row: for an object in state
  // kNew, WriteItem calls LinkNewObject, which overwrites both.
  if (!SaveItemEdit(item, nullptr, TRUE)) {
    refusal = 50227;
    return nullptr;
  }
  guard.Release();
  return item;
}

BOOL COPCDocument::InsertDataItem(CDataItem& copy, CTagLevel* destination, UINT& refusal, CProgressDlg* progress,
                                  BOOL move) {
  refusal = 0;
  if (destination == nullptr) return FALSE;
  if (move) {
    CTagItem* source = FindItemByLocationPath(copy.GetLocationPath(), copy.GetTableName());
    // A source that is not found passes, and the object is inserted like a copy.
    if (source != nullptr && source->GetParent() == destination) {
      refusal = 50234;
      return FALSE;
    }
  }
  return InsertCopiedObject(copy, destination, refusal, progress) != nullptr ? TRUE : FALSE;
}

BOOL COPCDocument::InsertDataLevel(CDataLevel& copy, CTagLevel* destination, UINT& refusal, BOOL move,
                                   CProgressDlg* progress) {
  refusal = 0;
  if (destination == nullptr) return FALSE;
  // A level whose subtree could not be read would arrive alone, and a move would then delete the
  // whole original subtree.
  if (!copy.IsWhole()) {
    refusal = 50223;
    return FALSE;
  }
  if (move) {
    CTagItem* source = FindItemByLocationPath(copy.GetLocationPath(), copy.GetTableName());
    if (source != nullptr && source->IsLevel()) {
      if (source == destination || source->GetParent() == destination) {
        refusal = 50234;
        return FALSE;
      }
      // A level cannot move below itself: its copy would land inside the subtree that the move is
      // to take away.
      if (destination->IsWithin(source)) {
        refusal = 50235;
        return FALSE;
      }
    }
  }
  CTagItem* created = InsertCopiedObject(copy, destination, refusal, progress);
  if (created == nullptr) return FALSE;
  CTagLevel* level = m_dbAccess.FindLevel(created->GetHandle());
  if (level == nullptr) return TRUE;
  // Items go in with move off: their destination was created a moment ago, so no source can
  // already lie under it. The first child refused ends the whole level, and its refusal goes up to
  // InsertStorage, whose question names the top-level object.
  for (const auto& item : copy.GetItems()) {
    if (!InsertDataItem(*item, level, refusal, progress, FALSE)) return FALSE;
  }
  for (const auto& child : copy.GetLevels()) {
    if (!InsertDataLevel(*child, level, refusal, move, progress)) return FALSE;
  }
  return TRUE;
}

int COPCDocument::AskProceedCopyMove(BOOL move, const std::string& sourcePath, const CDataItem& copy,
                                     CTagLevel* destination, UINT refusal, BOOL last) {
  std::string message;
  if (sourcePath != platform::text::ToUtf8(GetPathName())) message += FormatDatabaseString(50232, {sourcePath});
  message += FormatDatabaseString(50222, {copy.GetLocationPath(), GetItemLocationPath(destination)});
  message += DatabaseString(move ? 50228 : 50229);
  message += DatabaseString(refusal);
  if (!last) message += DatabaseString(move ? 50230 : 50231);
  return DocumentMessageBox(message, last ? MB_OK | MB_ICONSTOP : MB_YESNO | MB_ICONQUESTION);
}

// Position in the row is the column index. The first value refused stops the loop, with the
// earlier columns already set.
BOOL COPCDocument::SetItemValues(CTagItem* item, const CRowValues& values) {
  for (size_t column = 0; column < values.size(); ++column) {
    CComVariant value = values[column];
    if (!SetItemValue(item, static_cast<int>(column), value, TRUE)) return FALSE;
  }
  return TRUE;
}

void COPCDocument::MakeCopyName(CTagItem* item) { MakeUniqueColumnValue(item, nullptr); }

// A null column means the name column. Nothing happens when the column is missing or its value
// cannot become text, as with NULL.
void COPCDocument::MakeUniqueColumnValue(CTagItem* item, const std::string* column) {
  if (item == nullptr || item->GetTable() == nullptr) return;
  const int position = column != nullptr ? item->FindColumn(*column) : GetNameColumn(*item->GetTable());
  ULONG count = 0;
  const DAColumnDesc* columns = item->GetTable()->GetColumns(&count);
  if (position < 0 || columns == nullptr || static_cast<ULONG>(position) >= count) return;
  // A lookup column holds the ID of a row in another table, and a text prefix would destroy that
  // reference.
  if (!columns[position].LookupTable.empty()) return;
  CComVariant current = GetItemValue(item, position, TRUE);
  if (current.vt != VT_BSTR && FAILED(VariantChangeType(&current, &current, 0, VT_BSTR))) return;
  const std::string base = platform::text::ToUtf8(std::wstring_view(current.bstrVal, SysStringLen(current.bstrVal)));
  // A name is looked up in the parent's name index: comparing with every sibling made a paste of
  // n objects take n^2 comparisons.
  CTagLevel* parent = item->GetParent();
  std::string name = base;
  const auto unique = [&] {
    // The name index serves just the name column under a parent; other cases ask
    // IsColumnValueUnique, which is given the item and not the candidate text.
    if (column != nullptr || parent == nullptr) return IsColumnValueUnique(item, column) != FALSE;
    CTagItem* found = parent->FindInNameIndex(item->GetTable(), name);
    // Finding the item itself is no clash.
    return found == nullptr || found == item;
  };
  // The first pass puts string 50220 before the base, the second formats 50221 with 1, the third
  // with 2, up to 9999. Starting from the base each time keeps prefixes from piling up.
  for (int renamings = 0; renamings < kMaximumRenamings && !unique(); ++renamings) {
    name = renamings == 0 ? DatabaseString(50220) + base : FormatDatabaseString(50221, {std::to_string(renamings)}) + base;
    CComVariant value(platform::text::ToWide(name).c_str());
    // Set within the loop so that the next check through IsColumnValueUnique meets the new text.
    SetItemValue(item, position, value, TRUE);
  }
}
