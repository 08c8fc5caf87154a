// Local stand-in until main has the row key (dropped at the merge).
#include "configurator/document/OPCDocument.h"

SRowKey COPCDocument::GetRowKey(const CTagItem* item) const {
  if (item == nullptr || item->GetTable() == nullptr || item->GetParent() == nullptr) return {};
  const LONG id = const_cast<COPCDocument*>(this)->GetItemID(const_cast<CTagItem*>(item));
  if (id == 0 || item->GetState() == CTagItem::kNew) return {};
  return {item->GetTable()->GetBaseTableName(), id};
}

CTagItem* COPCDocument::FindItemByRow(const SRowKey& key) {
  if (!key.IsValid() || m_root == nullptr) return nullptr;
  LoadSubtree(m_root);
  for (CDataAccessBase* table : m_dbAccess.GetSchema().Tables) {
    if (table->GetBaseTableName() != key.table) continue;
    const CItemHandleMap::CIDIndex* index = m_dbAccess.GetIDIndex(table->TableName);
    if (index == nullptr) continue;
    const auto found = index->find(key.id);
    if (found != index->end()) return found->second;
  }
  return nullptr;
}
