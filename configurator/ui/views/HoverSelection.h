#pragma once
// Hover selection of a list: while it is on, the row the mouse rests on for the hover time
// becomes the selection and the current row. Off, the mouse is not even tracked.

#include <QObject>
#include <QPersistentModelIndex>

class QAbstractItemView;
class QTimer;

class CHoverSelection : public QObject {
 public:
  explicit CHoverSelection(QAbstractItemView* view);
  void Apply(bool enabled, int hoverTimeMs);

 private:
  QAbstractItemView* m_view;
  QTimer* m_timer;
  QPersistentModelIndex m_index;
  bool m_enabled = false;
};
