#pragma once
// The model under the tree: one item per shown object carrying its handle. A level whose children
// were not put in yet asks its owner whether to show an expand button and fills itself when the
// view expands it; a finished label edit goes to the owner instead of into the item. Icons are
// asked of the owner when drawn.

#include <QStandardItem>
#include <QIcon>
#include <QStandardItemModel>

#include <functional>

#include "platform/kernel/types.h"

class COPCTreeModel : public QStandardItemModel {
 public:
  enum : int { kHandleRole = Qt::UserRole + 1, kLevelRole = Qt::UserRole + 2, kCutRole = Qt::UserRole + 3 };

  struct SOwner {
    // Whether a level shows an expand button while none of its children are in the tree.
    std::function<bool(DWORD)> hasChildren;
    std::function<bool(DWORD)> isFilled;
    std::function<void(DWORD)> fill;
    std::function<void(DWORD, const QString&)> endLabelEdit;
    // Negative when the first comes first.
    std::function<int(DWORD, DWORD)> compare;
    // The object's icon, ghosted for a cut or never-saved one.
    std::function<QIcon(DWORD, bool)> icon;
  };

  explicit COPCTreeModel(SOwner owner) : m_owner(std::move(owner)) {}

  static DWORD HandleOf(const QStandardItem* item) { return item->data(kHandleRole).toUInt(); }
  static bool IsLevel(const QStandardItem* item) { return item->data(kLevelRole).toBool(); }
  int Compare(DWORD first, DWORD second) const { return m_owner.compare(first, second); }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  SOwner m_owner;
};
