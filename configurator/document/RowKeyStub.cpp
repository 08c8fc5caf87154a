// Stand-in until the row lookup reaches this branch: loaded objects only.
#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagItem.h"
#include "platform/com/ComVariant.h"

SRowKey COPCDocument::GetRowKey(const CTagItem* item) const {
  if (item == nullptr || item->GetTable() == nullptr || item->GetParent() == nullptr) return {};
  CComVariant id;
  if (!const_cast<COPCDocument*>(this)->GetItemValueByName(const_cast<CTagItem*>(item), "ID", id, TRUE)) return {};
  if (FAILED(VariantChangeType(&id, &id, 0, VT_I4))) return {};
  return {item->GetTable()->GetBaseTableName(), id.lVal};
}

CTagItem* COPCDocument::FindItemByRow(const SRowKey& key) {
  if (!key.IsValid()) return nullptr;
  CComVariant id(key.id);
  return m_dbAccess.FindByID(key.table, id);
}
