/*
 * Writes a copied level with its whole subtree to an archive, reads it back, and answers questions
 * about the subtree. Storing and loading share one method, so the field order in its two branches
 * must stay the same. Serialize, IsWhole, CountObjects and CollectIDSizeInfo each handle the level
 * itself and then recurse through m_levels.
 */
#include "configurator/document/DataLevel.h"

namespace {

// The least a record can take: four empty strings and the column count.
constexpr size_t kMinimumItemBytes = 8;
// A level is an item record followed by three DWORDs (item count, level count, complete flag): 8 +
// 12 = 20 bytes.
constexpr size_t kMinimumLevelBytes = kMinimumItemBytes + 12;

}  // namespace

void CDataLevel::Serialize(CDataArchive& archive) { SerializeLevel(archive); }

// CDataStorage also calls this and appends its own fields, so the bytes written here form a prefix
// of a storage's record.
void CDataLevel::SerializeLevel(CDataArchive& archive) {
  SerializeItem(archive);
  if (archive.IsStoring()) {
    archive.WriteDword(static_cast<DWORD>(m_items.size()));
    archive.WriteDword(static_cast<DWORD>(m_levels.size()));
    archive.WriteDword(m_complete);
    for (const auto& item : m_items) item->Serialize(archive);
    for (const auto& level : m_levels) level->Serialize(archive);
    return;
  }
  // Loading replaces the children: without this, reading into a used object would append to the
  // old ones.
  FreeChildren();
  // Both counts come before any child, so the flag and then the children follow in exactly the
  // stored order.
  const DWORD itemCount = archive.ReadCount(kMinimumItemBytes);
  const DWORD levelCount = archive.ReadCount(kMinimumLevelBytes);
  m_complete = archive.ReadDword();
  for (DWORD i = 0; i < itemCount; ++i) {
    m_items.push_back(std::make_unique<CDataItem>());
    m_items.back()->Serialize(archive);
  }
  for (DWORD i = 0; i < levelCount; ++i) {
    // Brackets each recursive read, so the archive's nesting count follows the depth of the level
    // being read.
    archive.EnterNesting();
    m_levels.push_back(std::make_unique<CDataLevel>());
    m_levels.back()->Serialize(archive);
    archive.LeaveNesting();
  }
}

void CDataLevel::FreeChildren() {
  m_items.clear();
  m_levels.clear();
}

// One incomplete level anywhere below makes the answer FALSE; a complete level without sublevels
// is whole.
BOOL CDataLevel::IsWhole() const {
  if (!IsComplete()) return FALSE;
  for (const auto& level : m_levels) {
    if (!level->IsWhole()) return FALSE;
  }
  return TRUE;
}

// With 2 items and 1 sublevel holding 3 items, this gives 2 + 1 here plus 3 from the recursion, 6
// in all.
size_t CDataLevel::CountObjects() const {
  size_t count = m_items.size() + m_levels.size();
  for (const auto& level : m_levels) count += level->CountObjects();
  return count;
}

// Adds to the caller's map without clearing it, which is how the recursion sums up the whole
// subtree.
void CDataLevel::CollectIDSizeInfo(std::map<std::string, DWORD>& counts) const {
  if (!GetBaseTableName().empty()) ++counts[GetBaseTableName()];
  for (const auto& item : m_items) {
    if (!item->GetBaseTableName().empty()) ++counts[item->GetBaseTableName()];
  }
  for (const auto& level : m_levels) level->CollectIDSizeInfo(counts);
}
