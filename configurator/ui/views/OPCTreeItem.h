#pragma once
// A tree item of one object: its handle, whether it is a level, and the document's order.

#include <QStandardItem>

#include "platform/kernel/types.h"

class COPCTreeItem : public QStandardItem {
 public:
  COPCTreeItem(const QString& text, DWORD handle, bool level);
  bool operator<(const QStandardItem& other) const override;
  // Draws the item anew, its icon asked again.
  void Refresh() { emitDataChanged(); }
};
