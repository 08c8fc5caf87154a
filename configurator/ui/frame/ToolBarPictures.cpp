/*
 * Supplies the icon for a toolbar command, taken from the widget style or painted here.
 * ToolBarPicture picks the source by command id; DrawnIcon runs one drawing function through Drawn
 * at three pixel sizes, and NewObjectIcon cuts a picture out of a bitmap strip and paints a star
 * over it. The drawing functions work in grid units whatever the pixel size, because the painter
 * is scaled before they run. Painted icons are not cached, so each call builds them again.
 */
#include "configurator/ui/frame/ToolBarPictures.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <cmath>
#include <utility>

#include "configurator/ui/app/Pictures.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/core/framework.h"

namespace {

const QColor kInk(60, 64, 72);
const QColor kPaper(250, 250, 246);
const QColor kBlue(40, 110, 200);
const QColor kGreen(40, 150, 70);
const QColor kRed(200, 50, 40);

using Drawing = void (*)(QPainter&);

// Leaves its own pen and paper brush set on the painter, so callers choose their pen again before
// drawing on the sheet. The fill is opaque and hides what lies beneath, which is how the second
// sheet of a copy covers the first.
void DrawSheet(QPainter& painter, QRectF sheet) {
  painter.setPen(QPen(kInk, 0.8));
  painter.setBrush(kPaper);
  painter.drawRect(sheet);
}

// A table of values: the sheet a CSV file holds.
void DrawTable(QPainter& painter) {
  DrawSheet(painter, QRectF(1.5, 1.5, 9, 13));
  painter.setPen(QPen(kInk.lighter(170), 0.6));
  for (qreal y : {4.5, 7.0, 9.5, 12.0}) painter.drawLine(QPointF(2.5, y), QPointF(9.5, y));
  painter.drawLine(QPointF(5.5, 2.5), QPointF(5.5, 13.5));
}

// Draws the shaft, then a head whose two strokes start 3 units behind the tip and 3 to either
// side. The direction is divided by its length, so from and to must differ. For the export arrow
// from (7.5, 8) to (14.5, 8), along is (1, 0) and across is (0, 1), and the head runs through
// (11.5, 11), (14.5, 8) and (11.5, 5).
void DrawArrow(QPainter& painter, QPointF from, QPointF to, const QColor& color) {
  painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(from, to);
  const QPointF along = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF across(-along.y(), along.x());
  painter.drawPolyline(QPolygonF({to - along * 3 + across * 3, to, to - along * 3 - across * 3}));
}

void DrawImport(QPainter& painter) {
  DrawTable(painter);
  DrawArrow(painter, QPointF(15, 8), QPointF(8.5, 8), kGreen);
}

void DrawExport(QPainter& painter) {
  DrawTable(painter);
  DrawArrow(painter, QPointF(7.5, 8), QPointF(14.5, 8), kBlue);
}

void DrawCut(QPainter& painter) {
  painter.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(5, 1.5), QPointF(10.5, 10));
  painter.drawLine(QPointF(11, 1.5), QPointF(5.5, 10));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kRed, 1.3));
  painter.drawEllipse(QPointF(4.5, 12.5), 2.2, 2.2);
  painter.drawEllipse(QPointF(11.5, 12.5), 2.2, 2.2);
}

void DrawCopy(QPainter& painter) {
  DrawSheet(painter, QRectF(1.5, 1.5, 8, 10));
  DrawSheet(painter, QRectF(6.5, 4.5, 8, 10));
  painter.setPen(QPen(kBlue, 0.7));
  for (qreal y : {7.5, 9.5, 11.5}) painter.drawLine(QPointF(8, y), QPointF(13, y));
}

void DrawPaste(QPainter& painter) {
  painter.setPen(QPen(QColor(120, 80, 30), 0.8));
  painter.setBrush(QColor(200, 150, 80));
  painter.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
  painter.setBrush(QColor(170, 170, 175));
  painter.drawRect(QRectF(4, 1.5, 5, 2.5));
  DrawSheet(painter, QRectF(6.5, 6.5, 8, 8));
  painter.setPen(QPen(kBlue, 0.7));
  for (qreal y : {9.0, 11.0, 13.0}) painter.drawLine(QPointF(8, y), QPointF(13, y));
}

// The gap between tiles is what the step leaves over, so tile must stay below 14 / perRow. Two
// tiles of 5.5 have a step of 7: they start at 1.5 and 8.5 and end at 14. Three tiles of 3 have a
// step of about 4.67, and the last ends near 13.8.
void DrawTiles(QPainter& painter, int perRow, qreal tile) {
  painter.setPen(QPen(kBlue.darker(140), 0.6));
  painter.setBrush(kBlue.lighter(140));
  const qreal step = 14.0 / perRow;
  for (int row = 0; row < perRow; ++row)
    for (int column = 0; column < perRow; ++column)
      painter.drawRect(QRectF(1.5 + column * step, 1.5 + row * step, tile, tile));
}

void DrawLargeIcons(QPainter& painter) { DrawTiles(painter, 2, 5.5); }

void DrawSmallIcons(QPainter& painter) { DrawTiles(painter, 3, 3); }

// Rows of a small picture and a name; the details add columns.
void DrawRows(QPainter& painter, bool columns) {
  for (int row = 0; row < 4; ++row) {
    // The rows start at 2, 5.5, 9 and 12.5, so the last square ends at 14.5, still inside the
    // grid.
    const qreal y = 2 + row * 3.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBlue);
    painter.drawRect(QRectF(1.5, y, 2, 2));
    painter.setPen(QPen(kInk, 0.9));
    painter.drawLine(QPointF(5, y + 1), QPointF(columns ? 8 : 14, y + 1));
    if (columns) painter.drawLine(QPointF(10, y + 1), QPointF(14.5, y + 1));
  }
}

void DrawList(QPainter& painter) { DrawRows(painter, false); }

void DrawDetails(QPainter& painter) { DrawRows(painter, true); }

// A form: named fields on a window.
void DrawDialogView(QPainter& painter) {
  painter.setPen(QPen(kInk, 0.8));
  painter.setBrush(QColor(236, 236, 232));
  painter.drawRect(QRectF(1.5, 1.5, 13, 13));
  painter.setBrush(kBlue);
  painter.drawRect(QRectF(1.5, 1.5, 13, 2.5));
  painter.setBrush(Qt::white);
  for (qreal y : {6.0, 10.0}) {
    painter.drawLine(QPointF(3, y + 1), QPointF(6, y + 1));
    painter.drawRect(QRectF(7, y, 6, 2.5));
  }
}

// A screen with a live trend.
void DrawMonitorView(QPainter& painter) {
  painter.setPen(QPen(kInk, 0.8));
  painter.setBrush(QColor(30, 40, 50));
  painter.drawRect(QRectF(1.5, 2, 13, 9.5));
  painter.setBrush(kInk);
  painter.drawRect(QRectF(6, 11.5, 4, 2));
  painter.drawRect(QRectF(4, 13.5, 8, 1));
  painter.setPen(QPen(QColor(120, 230, 90), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(5.5, 6), QPointF(8, 8), QPointF(10.5, 4), QPointF(13, 6)}));
}

// Copies in a row behind the one they are made from.
void DrawMultiply(QPainter& painter) {
  // Counts down so that the front square is painted last and covers the others. Copy 2 lies at
  // (6.5, 1.5) in the palest blue, copy 0 at (1.5, 6.5) in plain blue.
  for (int copy = 2; copy >= 0; --copy) {
    painter.setPen(QPen(kBlue.darker(150), 0.8));
    painter.setBrush(copy == 0 ? kBlue : kBlue.lighter(130 + copy * 20));
    painter.drawRect(QRectF(1.5 + copy * 2.5, 6.5 - copy * 2.5, 8, 8));
  }
}

void DrawDelete(QPainter& painter) {
  painter.setPen(QPen(kRed, 2.4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  painter.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

QPixmap Drawn(Drawing drawing, int size) {
  QPixmap picture(size, size);
  // A new pixmap holds undefined pixels, so it is cleared first; what the drawing leaves free
  // stays transparent.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // One grid unit becomes 1.5 pixels at size 24 and 2 at size 32, and pen widths grow with it.
  painter.scale(size / 16.0, size / 16.0);
  drawing(painter);
  return picture;
}

QIcon DrawnIcon(Drawing drawing) {
  QIcon icon;
  for (int size : {16, 24, 32}) icon.addPixmap(Drawn(drawing, size));
  return icon;
}

// The object picture of a kind (an image index of the tree's strips) with a spark: a new one.
QIcon NewObjectIcon(int imageIndex) {
  QIcon icon;
  for (const auto& [strip, size] : {std::pair{IDB_OBJECTS_SMALL, 16}, std::pair{IDB_OBJECTS_LARGE, 32}}) {
    QPixmap pictures = LoadBitmapResource(strip);
    // Pixels of exactly this magenta become transparent. The mask is set before the copy so that
    // the cut-out picture takes it along.
    pictures.setMask(pictures.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    // The pictures lie side by side in square cells: index 2 starts at x = 32 in the small strip
    // and at x = 64 in the large one.
    QPixmap picture = pictures.copy(imageIndex * size, 0, size, size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    QPainterPath spark;
    for (int point = 0; point < 8; ++point) {
      // Even points take the long radius and odd ones the short, which gives a star with four
      // rays. Point 0 lies at (3.6, 0), because y grows downwards and the cosine is subtracted;
      // point 2 lies at (7.2, 3.6).
      const qreal radius = point % 2 == 0 ? 3.6 : 1.4;
      const qreal angle = point * 3.14159265 / 4;
      const QPointF at(3.6 + radius * std::sin(angle), 3.6 - radius * std::cos(angle));
      if (point == 0) spark.moveTo(at);
      else spark.lineTo(at);
    }
    spark.closeSubpath();
    painter.setPen(QPen(QColor(150, 110, 0), 0.6));
    painter.setBrush(QColor(255, 210, 40));
    painter.drawPath(spark);
    // Painting has to end before the icon takes the pixmap, and the painter is still in scope
    // here.
    painter.end();
    icon.addPixmap(picture);
  }
  return icon;
}

}  // namespace

QIcon ToolBarPicture(UINT commandId, const QStyle& style) {
  switch (commandId) {
    case ID_FILE_NEW:
      return style.standardIcon(QStyle::SP_FileIcon);
    case ID_FILE_OPEN:
      return style.standardIcon(QStyle::SP_DialogOpenButton);
    case ID_CSV_IMPORT_ALL:
      return DrawnIcon(DrawImport);
    case ID_CSV_EXPORT_ALL:
      return DrawnIcon(DrawExport);
    case ID_GO_BACK:
      return style.standardIcon(QStyle::SP_ArrowBack);
    case ID_GO_FORWARD:
      return style.standardIcon(QStyle::SP_ArrowForward);
    case ID_GO_UP:
      return style.standardIcon(QStyle::SP_FileDialogToParent);
    case ID_EDIT_CUT:
      return DrawnIcon(DrawCut);
    case ID_EDIT_COPY:
      return DrawnIcon(DrawCopy);
    case ID_EDIT_PASTE:
      return DrawnIcon(DrawPaste);
    case ID_VIEW_LARGEICON:
      return DrawnIcon(DrawLargeIcons);
    case ID_VIEW_SMALLICON:
      return DrawnIcon(DrawSmallIcons);
    case ID_VIEW_LIST:
      return DrawnIcon(DrawList);
    case ID_VIEW_DETAILS:
      return DrawnIcon(DrawDetails);
    case ID_DIALOG_VIEW:
      return DrawnIcon(DrawDialogView);
    case ID_GLOBAL_REFRESH:
      return style.standardIcon(QStyle::SP_BrowserReload);
    case ID_MONITOR_VIEW:
      return DrawnIcon(DrawMonitorView);
    case ID_APP_ABOUT:
      return style.standardIcon(QStyle::SP_MessageBoxInformation);
    // The number is the cell index in both strips, so their order of pictures must match these
    // four cases.
    case ID_NEW_PORT:
      return NewObjectIcon(0);
    case ID_NEW_DEVICE:
      return NewObjectIcon(1);
    case ID_NEW_FOLDER:
      return NewObjectIcon(2);
    case ID_NEW_DATA_ITEM:
      return NewObjectIcon(3);
    case ID_EDIT_MULTIPLY:
      return DrawnIcon(DrawMultiply);
    case ID_EDIT_DELETE:
      return DrawnIcon(DrawDelete);
    default:
      return QIcon();
  }
}
