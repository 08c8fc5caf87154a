#include "configurator/database/LookupDef.h"

#include <algorithm>

#include "configurator/database/DataAccessBase.h"
#include "configurator/database/IConfigurationTree.h"

IConfigurationItem* CLookupDef::FindContainerItem(IConfigurationItem* item, IConfigurationTree& document) const {
  for (CDataAccessBase* table : Chain) {
    if (item == nullptr) break;
    if (table->Kind == CDataAccessBase::kKindRoot) continue;
    if (table->RootFlag == 0 || table->Kind == CDataAccessBase::kKindItem) break;
    document.LoadSubItems(item);
    IConfigurationItem* found = nullptr;
    for (size_t i = 0; i < item->GetChildCount() && found == nullptr; ++i) {
      if (item->GetChild(i)->GetTableDefinition() == table) found = item->GetChild(i);
    }
    if (found == nullptr) return nullptr;
    item = found;
  }
  return item;
}

namespace {

// Loads the children of item that belong to the definition after position in the chain, and so on
// down the chain; false once a load failed.
bool LoadFrom(IConfigurationItem* item, const std::vector<CDataAccessBase*>& chain, size_t position,
              IConfigurationTree& document) {
  if (position + 1 >= chain.size()) return true;
  CDataAccessBase* next = chain[position + 1];
  for (size_t i = 0; i < item->GetChildCount(); ++i) {
    IConfigurationItem* child = item->GetChild(i);
    if (child->GetTableDefinition() != next) continue;
    if (!document.LoadSubItems(child) || !LoadFrom(child, chain, position + 1, document)) return false;
  }
  return true;
}

}  // namespace

void CLookupDef::LoadLookupTargets(IConfigurationTree& document) const {
  IConfigurationItem* root = document.GetRootItem();
  if (root == nullptr) return;
  const auto at = std::find(Chain.begin(), Chain.end(), root->GetTableDefinition());
  if (at == Chain.end()) return;
  LoadFrom(root, Chain, static_cast<size_t>(at - Chain.begin()), document);
}
