// Copied objects made from a document's tree and fitted onto the tables of another.

#include <algorithm>

#include "configurator/database/DABLeaf.h"
#include "configurator/database/UserException.h"
#include "configurator/document/DataStorage.h"
#include "configurator/document/DescDataStorage.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/document/ProgressDlg.h"

// Copies the row column by column, so m_values and m_columnNames stay the same length. A column
// beyond the stored values is copied as empty. A lookup column gets the referenced object's
// location path in place of its id, because an id means nothing in another database.
CDataItem::CDataItem(CTagItem* item, COPCDocument* document, CProgressDlg* progress) {
  CDataAccessBase* table = item->GetTable();
  m_locationPath = document->GetItemLocationPath(item);
  if (progress != nullptr) document->SetProgressText(*progress, 0, &m_locationPath, nullptr);
  m_objectTypeId = static_cast<DWORD>(table->ObjectTypeId);
  m_tableName = table->TableName;
  m_accessorName = table->AccessorClassName;
  m_baseTableName = table->GetBaseTableName();
  m_sourceHandle = item->GetHandle();
  ULONG count = 0;
  const DAColumnDesc* columns = table->GetColumns(&count);
  const CRowValues& stored = item->GetValues();
  const int recursiveParent = item->GetRecursiveParentIDColumn();
  for (ULONG i = 0; columns != nullptr && i < count; ++i) {
    CComVariant value = i < stored.size() ? stored[i] : CComVariant();
    if (!columns[i].LookupTable.empty()) {
      // By location path with the stored names, so that another database can find it.
      CTagItem* referenced = document->FindReferencedItem(columns[i].LookupTable, value, TRUE);
      // The value refers to something that is not found in the tree, possibly because its level
      // has not been loaded yet. The lookup table's root is loaded and the search made once more.
      if (referenced == nullptr && value.vt != VT_EMPTY && value.vt != VT_NULL) {
        if (CTagLevel* root = document->FindLookupRoot(columns[i].LookupTable)) {
          document->LoadSubItems(root);
          // stored refers to the item's own row, so this takes the value as it stands after the
          // load.
          value = i < stored.size() ? stored[i] : CComVariant();
          referenced = document->FindReferencedItem(columns[i].LookupTable, value, TRUE);
        }
      }
      // A lookup column thus ends up as a string in either case, which GetValuesForTable relies
      // on.
      value = CComVariant(platform::text::ToWide(document->BuildLocationPath(referenced, FALSE, TRUE)).c_str());
    } else if (static_cast<int>(i) == recursiveParent && value.vt == VT_I4 && value.lVal == 0) {
      // A zero parent is copied as empty. This is reached just for a column without a lookup
      // table, since that case is tested first.
      value.Clear();
    }
    m_values.push_back(value);
    m_columnNames.push_back(columns[i].ColumnName);
  }
}

// Column types are not compared, and a table without column descriptions does not match even a
// copy that has no columns.
BOOL CDataItem::IsSameStructure(CDataAccessBase& table) {
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  if (columns == nullptr || count != m_columnNames.size()) return FALSE;
  for (ULONG i = 0; i < count; ++i) {
    if (columns[i].ColumnName != m_columnNames[i]) return FALSE;
  }
  return TRUE;
}

// The result has the target table's size and order. For target columns ID, Name and Group, where
// Group is a lookup, a copy holding Group and Name gives an empty ID, the copied name and the id
// of the object found at Group's path.
CRowValues CDataItem::GetValuesForTable(CDataAccessBase& table, COPCDocument& document) const {
  ULONG count = 0;
  const DAColumnDesc* columns = table.GetColumns(&count);
  CRowValues values(columns != nullptr ? count : 0);
  for (ULONG i = 0; i < values.size(); ++i) {
    // An unnamed column would otherwise match a copied column whose name is empty as well.
    if (columns[i].ColumnName.empty()) continue;
    const int source = FindColumnIndex(columns[i].ColumnName);
    if (source < 0) continue;
    const CComVariant& value = m_values[static_cast<size_t>(source)];
    if (columns[i].LookupTable.empty()) {
      values[i] = value;
      continue;
    }
    if (value.vt != VT_BSTR) continue;
    CTagItem* found = document.FindItemByLocationPath(platform::text::ToUtf8(value.bstrVal), columns[i].LookupTable);
    // Takes the id that the referenced object has in this document, not the one it had in the
    // source.
    if (found != nullptr && found->GetIDColumn() >= 0)
      values[i] = found->GetValues()[static_cast<size_t>(found->GetIDColumn())];
  }
  return values;
}

// The base constructor runs first and sets the source handle by which LoadSubtree finds the level.
CDataLevel::CDataLevel(CTagLevel* level, COPCDocument* document, BOOL withSubtree, CProgressDlg* progress)
    : CDataItem(level, document, progress) {
  if (withSubtree) LoadSubtree(document, progress);
}

void CDataLevel::LoadSubtree(COPCDocument* document, CProgressDlg* progress) {
  // The level is looked up by handle, so the subtree can be read some time after the copy was
  // made; if the level is gone, nothing happens. A level already complete is skipped, which keeps
  // its children from being added twice.
  CTagLevel* level = document->GetDBAccess().FindLevel(GetSourceHandle());
  if (level == nullptr || m_complete != 0) return;
  // On failure m_complete stays 0, so a later call tries again.
  if (!document->LoadSubItems(level)) return;
  try {
    for (CTagItem* child : level->GetChildItems()) {
      if (child->GetState() != CTagItem::kNew)
        m_items.push_back(std::make_unique<CDataItem>(child, document, progress));
    }
    for (CTagLevel* child : level->GetChildLevels()) {
      // Passing TRUE makes the child's constructor read its own subtree, so the whole branch is
      // copied depth first.
      if (child->GetState() != CTagItem::kNew)
        m_levels.push_back(std::make_unique<CDataLevel>(child, document, TRUE, progress));
    }
  } catch (const CUserException&) {
    // Cancelling drops the children collected so far; a later attempt then starts from nothing
    // instead of adding duplicates.
    FreeChildren();
    throw;
  }
  // Speaks for this level's own children. A nested level whose subitems could not be loaded keeps
  // its own 0.
  m_complete = 1;
}

CDataStorage::CDataStorage(COPCDocument* document, BOOL cut, BOOL reserved)
    : m_reserved(reserved ? 1 : 0),
      m_cut(cut ? 1 : 0),
      m_document(document),
      m_sourcePath(document != nullptr ? platform::text::ToUtf8(document->GetPathName()) : std::string()) {}

BOOL CDataStorage::AddItem(CTagItem* item, CProgressDlg* progress) {
  if (item == nullptr || m_document == nullptr) return FALSE;
  // The copy is finished before it is added, so a cancel thrown by its constructor leaves the list
  // as it was.
  m_items.push_back(std::make_unique<CDataItem>(item, m_document, progress));
  return TRUE;
}

BOOL CDataStorage::AddLevel(CTagLevel* level, BOOL withSubtree, CProgressDlg* progress) {
  if (level == nullptr || m_document == nullptr) return FALSE;
  m_levels.push_back(std::make_unique<CDataLevel>(level, m_document, withSubtree, progress));
  return TRUE;
}

void CDataStorage::StartProgress(CProgressDlg* progress) {
  if (progress != nullptr && m_document != nullptr)
    m_document->StartProgress(COPCDocument::kProgressReadCopiedData, *progress, 0);
}

void CDataStorage::LoadSubtrees(CProgressDlg* progress) {
  for (const auto& level : m_levels) level->LoadSubtree(m_document, progress);
}

// Collects each accessor name once, in the order first met: objects with accessors A, A and B give
// 2. Just the top objects count, because what lies below them moves along inside them.
size_t CDescDataStorage::Build(const CDataStorage& storage) {
  m_names.clear();
  const auto add = [this](const std::string& name) {
    if (std::find(m_names.begin(), m_names.end(), name) == m_names.end()) m_names.push_back(name);
  };
  for (const auto& item : storage.GetItems()) add(item->GetAccessorName());
  for (const auto& level : storage.GetLevels()) add(level->GetAccessorName());
  return m_names.size();
}

// Each collected name must belong to a direct child table of the destination's table. A missing
// destination, or a table that is no branch, leaves accessors empty, so any name is refused; with
// no names collected the answer is TRUE.
BOOL CDescDataStorage::CanDropOn(CTagItem* destination) const {
  std::vector<std::string> accessors;
  const auto* branch = destination != nullptr && destination->GetTable() != nullptr
                           ? dynamic_cast<const CDABBranch*>(FindTableLeaf(destination->GetTable()->TableName))
                           : nullptr;
  if (branch != nullptr) {
    for (const auto& child : branch->Children()) {
      if (child->Definition() != nullptr) accessors.push_back(child->Definition()->AccessorClassName);
    }
  }
  for (const std::string& name : m_names) {
    if (std::find(accessors.begin(), accessors.end(), name) == accessors.end()) return FALSE;
  }
  return TRUE;
}
