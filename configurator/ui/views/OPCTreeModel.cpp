/*
 * Answers the view's questions about rows through the owner's callbacks, so a level's children can
 * be put in when they are first wanted. The row's item supplies the handle for each callback.
 */
#include "configurator/ui/views/OPCTreeModel.h"

QVariant COPCTreeModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::DecorationRole && m_owner.icon) {
    if (const QStandardItem* item = itemFromIndex(index)) return m_owner.icon(HandleOf(item), item->data(kCutRole).toBool());
  }
  return QStandardItemModel::data(index, role);
}

bool COPCTreeModel::hasChildren(const QModelIndex& parent) const {
  const QStandardItem* item = itemFromIndex(parent);
  // The invisible root has no item, and a row with children needs no callback: the base class
  // answers for both.
  if (item == nullptr || item->rowCount() > 0) return QStandardItemModel::hasChildren(parent);
  return IsLevel(item) && m_owner.hasChildren(HandleOf(item));
}

bool COPCTreeModel::canFetchMore(const QModelIndex& parent) const {
  const QStandardItem* item = itemFromIndex(parent);
  return item != nullptr && IsLevel(item) && !m_owner.isFilled(HandleOf(item));
}

void COPCTreeModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) m_owner.fill(HandleOf(itemFromIndex(parent)));
}

bool COPCTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return QStandardItemModel::setData(index, value, role);
  // The document decides the name; the item follows what it keeps.
  if (const QStandardItem* item = itemFromIndex(index)) m_owner.endLabelEdit(HandleOf(item), value.toString());
  // False tells the view that the model stored nothing itself.
  return false;
}
