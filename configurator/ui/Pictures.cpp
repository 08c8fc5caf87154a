#include "configurator/ui/Pictures.h"

#include <QLinearGradient>
#include <QPainter>

#include "configurator/ui/resource.h"

namespace {

const QColor kDeep(18, 52, 86);
const QColor kBright(46, 134, 171);
const QColor kSignal(241, 196, 15);
constexpr int kSplashWidth = 520;
constexpr int kSplashHeight = 270;

// The emblem: a ring of polled stations on one line, drawn in a size x size square at origin.
void DrawEmblem(QPainter& painter, QPointF origin, qreal size) {
  painter.save();
  painter.translate(origin);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBright);
  painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
  painter.setPen(QPen(Qt::white, size * 0.07, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(size / 2, size / 2), size * 0.28, size * 0.28);
  painter.drawLine(QPointF(size * 0.62, size * 0.62), QPointF(size * 0.82, size * 0.82));
  painter.setPen(Qt::NoPen);
  painter.setBrush(kSignal);
  for (const QPointF& station : {QPointF(0.5, 0.22), QPointF(0.22, 0.5), QPointF(0.5, 0.78), QPointF(0.78, 0.5)})
    painter.drawEllipse(QPointF(station.x() * size, station.y() * size), size * 0.07, size * 0.07);
  painter.restore();
}

QPixmap SplashPicture() {
  QPixmap picture(kSplashWidth, kSplashHeight);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, kSplashWidth, kSplashHeight);
  background.setColorAt(0, kDeep);
  background.setColorAt(1, kDeep.darker(160));
  painter.fillRect(picture.rect(), background);
  painter.setPen(QPen(kBright, 2));
  for (int x = 0; x < kSplashWidth; x += 24) painter.drawLine(x, kSplashHeight - 34, x + 12, kSplashHeight - 34);
  DrawEmblem(painter, QPointF(36, 48), 96);

  QFont title = painter.font();
  title.setPixelSize(28);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(150, 52, 360, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QuarnelConfigurator"));
  QFont line = painter.font();
  line.setPixelSize(15);
  line.setBold(false);
  painter.setFont(line);
  painter.setPen(QColor(200, 220, 235));
  painter.drawText(QRectF(150, 94, 340, 44), Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Configuration databases of the Quarnel OPC server"));
  painter.setPen(kSignal);
  painter.drawText(QRectF(150, 146, 340, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromWCharArray(kVersionText));
  return picture;
}

QPixmap ProgramIcon() {
  QPixmap icon(64, 64);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawEmblem(painter, QPointF(0, 0), 64);
  return icon;
}

}  // namespace

QPixmap LoadBitmapResource(UINT id) {
  switch (id) {
    case IDB_SPLASH:
      return SplashPicture();
    case IDR_MAINFRAME:
      return ProgramIcon();
    default:
      return QPixmap();
  }
}
