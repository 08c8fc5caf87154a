#pragma once
// Rows draw as the view's style draws them, the hot row of a view with hover selection on (see
// CHoverSelection) with its text underlined.

#include <QPointer>
#include <QStyledItemDelegate>

class CHoverSelection;

class CHotItemDelegate : public QStyledItemDelegate {
 public:
  CHotItemDelegate(const CHoverSelection* hover, QObject* parent);

  // The look of the index's cell as it is drawn.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  QPointer<const CHoverSelection> m_hover;
};
