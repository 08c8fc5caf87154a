#pragma once
// Rows of the tree and the list draw as hot items do; a row whose label is cut off, by its column
// or by the edge of the view, shows the whole label as its tooltip when the mouse rests on it. Other
// rows show none.

#include <QRect>
#include <utility>

#include "configurator/ui/views/HotItemDelegate.h"

class CLabelTipDelegate : public CHotItemDelegate {
 public:
  using CHotItemDelegate::CHotItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // Whether the label of the row does not show whole in the view.
  bool IsLabelCut(const QAbstractItemView& view, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  // The part of the row (option.rect) its label's text takes, with the style's margins, in the
  // viewport's coordinates; empty for a row without text.
  QRect LabelRect(const QAbstractItemView& view, const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  // The area the style gives the row's text and the width the text needs there; a width of 0 for
  // a row without text.
  std::pair<QRect, int> LabelRoom(const QAbstractItemView& view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const;
};
