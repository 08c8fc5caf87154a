/*
 * Decides whether a row's label fits its visible space and shows the full text as a tooltip only
 * when it does not. LabelRoom supplies both the style's text area and the width needed, and
 * IsLabelCut and LabelRect build on that same measurement.
 */
#include "configurator/ui/views/LabelTipDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

std::pair<QRect, int> CLabelTipDelegate::LabelRoom(const QAbstractItemView& view, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  // Filling the option first brings in the row's text and font, including the hot row's underline,
  // before anything is measured.
  initStyleOption(&item, index);
  const QStyle* style = view.style() != nullptr ? view.style() : QApplication::style();
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, &view);
  if (item.text.isEmpty()) return {text, 0};
  // The style's text margins on both sides are part of the room a label needs.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
  return {text, item.fontMetrics.horizontalAdvance(item.text) + 2 * margin};
}

bool CLabelTipDelegate::IsLabelCut(const QAbstractItemView& view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const auto [text, needed] = LabelRoom(view, option, index);
  // Only the part of the text area inside the viewport counts. A label needing 100 pixels in a 120
  // pixel area is cut when the view's edge leaves 90 of them visible.
  return needed > 0 && needed > text.intersected(view.viewport()->rect()).width();
}

QRect CLabelTipDelegate::LabelRect(const QAbstractItemView& view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const auto [text, needed] = LabelRoom(view, option, index);
  return QRect(text.topLeft(), QSize(std::min(needed, text.width()), text.height()));
}

bool CLabelTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip || !index.isValid())
    return CHotItemDelegate::helpEvent(event, view, option, index);
  if (!IsLabelCut(*view, option, index)) {
    // A tip still up from another row must not linger over a label that is fully visible.
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                     view->visualRect(index));
  return true;
}
