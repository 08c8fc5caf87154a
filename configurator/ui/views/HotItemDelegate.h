#pragma once
// Rows draw as the view's style draws them, the hot row of a view with hover selection on (see
// CHoverSelection) with its text underlined, and each cell edged by grid lines when they are on.

#include <QPointer>
#include <QStyledItemDelegate>

class CHoverSelection;

class CHotItemDelegate : public QStyledItemDelegate {
 public:
  CHotItemDelegate(const CHoverSelection* hover, QObject* parent);

  // Lines along the right and the bottom edge of every cell, in the style's grid colour.
  void SetGridLines(bool on) { m_gridLines = on; }

  // The look of the index's cell as it is drawn.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QPointer<const CHoverSelection> m_hover;
  bool m_gridLines = false;
};
