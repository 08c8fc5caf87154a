#include "configurator/ui/views/LabelTipDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

bool CLabelTipDelegate::IsLabelCut(const QAbstractItemView& view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  if (item.text.isEmpty()) return false;
  const QStyle* style = view.style() != nullptr ? view.style() : QApplication::style();
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, &view);
  const QRect shown = text.intersected(view.viewport()->rect());
  // The style's text margins on both sides are part of the room a label needs.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return item.fontMetrics.horizontalAdvance(item.text) + 2 * margin > shown.width();
}

bool CLabelTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip || !index.isValid())
    return CHotItemDelegate::helpEvent(event, view, option, index);
  if (!IsLabelCut(*view, option, index)) {
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                     view->visualRect(index));
  return true;
}
