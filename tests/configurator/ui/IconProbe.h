#pragma once
// Whether a row's icon shows a picture of an image list, pixel for pixel.

#include <QIcon>
#include <QImage>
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

}  // namespace quarnel::test
