/*
 * Paints the pictures of the import report when they are asked for and recolours their background.
 * LoadImportReportBitmap picks a paint function and a size by id, and Draw gives that function a
 * grey square to paint on. MapLightGrey later finds the background by exact colour, so no picture
 * may use kLightGrey for a part that should stay.
 */
#include "configurator/exchange/ImportReportBitmaps.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

namespace {

const QColor kLightGrey(192, 192, 192);

// Drawn without smoothing: a blended edge would keep a grey fringe where grey is replaced.
QPixmap Draw(int size, void (*paint)(QPainter&)) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(kLightGrey);
  QPainter painter(&image);
  paint(painter);
  // Painting has to end before the image is converted.
  painter.end();
  return QPixmap::fromImage(image);
}

void Rejected(QPainter& painter) {
  painter.setPen(QColor(128, 96, 0));
  painter.setBrush(QColor(240, 176, 0));
  painter.drawEllipse(1, 1, 13, 13);
  painter.fillRect(4, 7, 8, 2, Qt::white);
}

void Error(QPainter& painter) {
  painter.setPen(QColor(128, 0, 0));
  painter.setBrush(QColor(208, 0, 0));
  painter.drawEllipse(1, 1, 13, 13);
  painter.setPen(QPen(Qt::white, 2));
  painter.drawLine(5, 5, 10, 10);
  painter.drawLine(10, 5, 5, 10);
}

void Done(QPainter& painter) {
  painter.setPen(QPen(QColor(0, 128, 0), 3));
  painter.drawPolyline(QPolygon({QPoint(2, 8), QPoint(6, 12), QPoint(13, 3)}));
}

void Settings(QPainter& painter) {
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawRect(4, 2, 23, 27);
  for (int row = 0; row < 3; ++row) {
    // The boxes start at y 6, 14 and 22. The two ticks below fall into the first and the third,
    // leaving the middle one empty.
    const int y = 6 + row * 8;
    painter.drawRect(7, y, 5, 5);
    painter.fillRect(15, y + 2, 9, 2, QColor(0, 0, 128));
  }
  painter.setPen(QPen(QColor(0, 128, 0), 2));
  painter.drawLine(8, 8, 11, 10);
  painter.drawLine(8, 24, 11, 26);
}

void Statistics(QPainter& painter) {
  painter.setPen(Qt::black);
  painter.drawLine(3, 28, 29, 28);
  painter.drawLine(3, 3, 3, 28);
  const QColor colours[] = {QColor(0, 128, 0), QColor(0, 0, 160), QColor(240, 176, 0), QColor(208, 0, 0)};
  const int heights[] = {20, 14, 9, 5};
  // The bars stand on the base line at y 28, 6 pixels apart: the first starts at x 6 and reaches
  // from y 8 down to 28.
  for (int i = 0; i < 4; ++i) painter.fillRect(6 + i * 6, 28 - heights[i], 4, heights[i], colours[i]);
}

}  // namespace

QPixmap LoadImportReportBitmap(UINT id) {
  switch (id) {
    case IDB_RESULT_REJECTED:
      return Draw(16, Rejected);
    case IDB_RESULT_ERROR:
      return Draw(16, Error);
    case IDB_RESULT_DONE:
      return Draw(16, Done);
    case IDB_IMPORT_SETTINGS:
      return Draw(32, Settings);
    case IDB_IMPORT_STATISTICS:
      return Draw(32, Statistics);
    default:
      return QPixmap();
  }
}

QPixmap MapLightGrey(const QPixmap& bitmap, const QColor& face) {
  // In this format a pixel is one opaque 32-bit value, so it can be compared directly with what
  // QColor::rgb returns.
  QImage image = bitmap.toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb grey = kLightGrey.rgb();
  const QRgb replacement = face.rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (line[x] == grey) line[x] = replacement;
  }
  return QPixmap::fromImage(image);
}
