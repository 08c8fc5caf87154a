/*
 * Gives a tree row the data its model works with and lets Qt's sorting follow the document's
 * order; a row outside a model compares as not smaller.
 */
#include "configurator/ui/views/OPCTreeItem.h"

#include "configurator/ui/views/OPCTreeModel.h"

COPCTreeItem::COPCTreeItem(const QString& text, DWORD handle, bool level) : QStandardItem(text) {
  setData(static_cast<uint>(handle), COPCTreeModel::kHandleRole);
  setData(level, COPCTreeModel::kLevelRole);
}

bool COPCTreeItem::operator<(const QStandardItem& other) const {
  const auto* owner = static_cast<const COPCTreeModel*>(model());
  return owner != nullptr && owner->Compare(COPCTreeModel::HandleOf(this), COPCTreeModel::HandleOf(&other)) < 0;
}
