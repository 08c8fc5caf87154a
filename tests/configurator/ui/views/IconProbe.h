#pragma once
// Whether a row's icon shows a picture of an image list, pixel for pixel; the tooltip a row shows.

#include <QIcon>
#include <QImage>
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QVariant>

#include "platform/ui/ImageList.h"

namespace quarnel::test {

inline QImage Pixels(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// The icon's picture in mode at the list's size.
inline QImage IconPixels(const QVariant& decoration, const CImageList& list, QIcon::Mode mode = QIcon::Normal) {
  return Pixels(decoration.value<QIcon>().pixmap(list.GetImageSize(), mode));
}

inline bool ShowsImage(const QVariant& decoration, const CImageList& list, int index, QIcon::Mode mode = QIcon::Normal) {
  const QPixmap expected = list.GetImage(index);
  return !expected.isNull() && IconPixels(decoration, list, mode) == Pixels(expected);
}

// The tooltip's text once the mouse rested on the row (what was shown before when it shows none).
inline std::string TipAt(QAbstractItemView& view, const QModelIndex& row) {
  const QPoint at = view.visualRect(row).center();
  QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view.viewport(), &help);
  return QToolTip::text().toStdString();
}

}  // namespace quarnel::test
