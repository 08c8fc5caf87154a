#include "configurator/ui/views/HotItemDelegate.h"

#include "configurator/ui/views/HoverSelection.h"

CHotItemDelegate::CHotItemDelegate(const CHoverSelection* hover, QObject* parent)
    : QStyledItemDelegate(parent), m_hover(hover) {}

void CHotItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (m_hover != nullptr && m_hover->IsHot(index)) option->font.setUnderline(true);
}
