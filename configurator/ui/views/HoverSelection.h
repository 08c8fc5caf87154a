#pragma once
// Hover selection of an item view, while the option asks for it: the row under the mouse is hot,
// drawn as a link is (its text underlined, CHotItemDelegate asks IsHot) with a pointing hand over
// it; in a list that selects on hover, the hot row becomes the selection and the current row once
// the mouse has rested on it for the hover time. Off, the mouse is not even tracked and no row is
// hot.

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

class QAbstractItemView;
class QTimer;

class CHoverSelection : public QObject {
 public:
  // selects: resting on a row selects it (the lists); else the row is only hot (the tree).
  CHoverSelection(QAbstractItemView* view, bool selects);
  void Apply(bool enabled, int hoverTimeMs);
  // Whether the index lies in the hot row.
  bool IsHot(const QModelIndex& index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetHot(const QModelIndex& index);

  QAbstractItemView* m_view;
  // Compared with what the filter sees, also while the view is half destroyed.
  QPointer<QWidget> m_viewport;
  QTimer* m_timer;
  QPersistentModelIndex m_hot;
  bool m_selects;
  bool m_enabled = false;
};
