/*
 * Paints item view cells through the style, then adds what the style does not: an underline for
 * the hot row and optional grid lines.
 */
#include "configurator/ui/views/HotItemDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "configurator/ui/views/HoverSelection.h"

CHotItemDelegate::CHotItemDelegate(const CHoverSelection* hover, QObject* parent)
    : QStyledItemDelegate(parent), m_hover(hover) {}

void CHotItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // The QPointer turns null when the hover object is destroyed; rows then draw without the
  // underline.
  if (m_hover != nullptr && m_hover->IsHot(index)) option->font.setUnderline(true);
}

void CHotItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The cell goes first, since its background would paint over lines drawn before it.
  QStyledItemDelegate::paint(painter, option, index);
  if (!m_gridLines) return;
  const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
  const QColor grid =
      QColor::fromRgba(static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &option, option.widget)));
  const QRect cell = option.rect;
  painter->save();
  painter->setPen(grid);
  painter->drawLine(cell.topRight(), cell.bottomRight());
  painter->drawLine(cell.bottomLeft(), cell.bottomRight());
  painter->restore();
}
