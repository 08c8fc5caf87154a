/*
 * Paints small looping animations with QPainter, one frame at a time. Open chooses the animation,
 * Play starts it at frame 0 and Close returns to the empty state. A timer advances m_frame, and
 * each paint computes the whole picture from that number, so no drawing state is carried between
 * frames. m_playing records that playing was asked for, while the timer runs only when the widget
 * is visible; the show and hide events bring the two together.
 */
#include "configurator/ui/dialogs/ProgressAnimation.h"

#include <QPainter>
#include <QPolygonF>
#include <QTimer>

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "platform/ui/Dialog.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 56;

// A closed outline through the points, placed at.
void DrawOutline(QPainter& painter, QPointF at, std::initializer_list<QPointF> points) {
  // The points are offsets from the given position, so one shape can be drawn in several places.
  QPolygonF outline;
  for (QPointF point : points) outline << at + point;
  painter.drawPolygon(outline);
}

// A folder with its tab, its opening towards the top.
void DrawFolder(QPainter& painter, QPointF at) {
  painter.setPen(QPen(QColor(150, 110, 20), 1.5));
  painter.setBrush(QColor(240, 200, 90));
  DrawOutline(painter, at, {{0, 8}, {10, 8}, {14, 12}, {40, 12}, {40, 40}, {0, 40}});
}

// A sheet with a few lines of text on it.
void DrawSheet(QPainter& painter, QPointF at) {
  painter.setPen(QPen(QColor(60, 60, 60), 1));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(at, QSizeF(16, 20)));
  painter.setPen(QPen(QColor(70, 110, 200), 1));
  // Odd lines end 4 pixels earlier than even ones, at 9 instead of 13, which gives the text a
  // ragged edge.
  for (int line = 0; line < 4; ++line)
    painter.drawLine(at + QPointF(3, 4 + line * 4), at + QPointF(13 - (line % 2) * 4, 4 + line * 4));
}

void DrawBin(QPainter& painter, QPointF at) {
  painter.setPen(QPen(QColor(70, 70, 70), 1.5));
  painter.setBrush(QColor(190, 190, 200));
  DrawOutline(painter, at, {{0, 14}, {30, 14}, {26, 44}, {4, 44}});
  for (int rib = 0; rib < 3; ++rib) painter.drawLine(at + QPointF(9 + rib * 6, 19), at + QPointF(9 + rib * 6, 40));
}

// A sheet travelling from one folder to the other along an arc; the moved one leaves a gap behind.
void DrawTransfer(QPainter& painter, double phase, bool move) {
  DrawFolder(painter, {12, 8});
  DrawFolder(painter, {kWidth - 52, 8});
  if (!move) DrawSheet(painter, {24, 10});
  // The phase runs from 0 to just under 1, so x goes from 30 towards 178, short of the right
  // folder at 188. The height starts at 24, rises to 2 at phase 0.5 and returns to 24.
  const double x = 30 + phase * (kWidth - 92);
  const double y = 24 - std::sin(phase * std::numbers::pi) * 22;
  DrawSheet(painter, {x, y});
  if (move) {
    painter.setPen(QPen(QColor(200, 60, 40), 2));
    // The arrow's tip moves with the sheet from 70 towards 160, always right of its tail at 64.
    const double tip = 70 + phase * (kWidth - 150);
    painter.drawLine(QPointF(64, 50), QPointF(tip, 50));
    painter.drawLine(QPointF(tip, 50), QPointF(tip - 5, 46));
    painter.drawLine(QPointF(tip, 50), QPointF(tip - 5, 54));
  }
}

// A sheet dropping into the bin.
void DrawDelete(QPainter& painter, double phase) {
  DrawFolder(painter, {12, 8});
  DrawBin(painter, {kWidth - 50, 6});
  const double x = 30 + phase * (kWidth - 86);
  // The sine lifts the sheet and the square term pulls it down ever faster: y is 20 at the start,
  // about 7 at phase 0.5 and approaches 25 at the end.
  const double y = 20 - std::sin(phase * std::numbers::pi * 0.8) * 18 + phase * phase * 16;
  painter.save();
  // Moves the origin to the centre of the 16 by 20 sheet, so that it turns about its middle;
  // drawing at (-8, -10) then puts it back in place. Save and restore keep the turn from affecting
  // later drawing.
  painter.translate(x + 8, y + 10);
  painter.rotate(phase * 120);
  DrawSheet(painter, {-8, -10});
  painter.restore();
}

// A ring of dots, the brightest turning round.
void DrawPrepare(QPainter& painter, int frame) {
  const QPointF centre(kWidth / 2.0, kHeight / 2.0);
  painter.setPen(Qt::NoPen);
  for (int dot = 0; dot < CProgressAnimation::kFrameCount; ++dot) {
    const double angle = 2 * std::numbers::pi * dot / CProgressAnimation::kFrameCount;
    // Counts the frames since this dot was the brightest. Adding the frame count keeps the left
    // side of % from going negative: at frame 0, dot 3 has the age kFrameCount - 3.
    const int age = (frame - dot + CProgressAnimation::kFrameCount) % CProgressAnimation::kFrameCount;
    // The opacity falls by 18 with each frame of age. It stays in range up to age 14, which gives
    // 3, so the ring may have at most 15 dots.
    painter.setBrush(QColor(40, 90, 190, 255 - age * 18));
    painter.drawEllipse(centre + QPointF(std::cos(angle) * 18, std::sin(angle) * 18), 3.5, 3.5);
  }
}

// A magnifying glass sweeping over a sheet of lines.
void DrawUpdate(QPainter& painter, double phase) {
  painter.setPen(QPen(QColor(60, 60, 60), 1));
  painter.setBrush(Qt::white);
  const QRectF sheet(kWidth / 2.0 - 40, 4, 80, 48);
  painter.drawRect(sheet);
  painter.setPen(QPen(QColor(70, 110, 200), 1.5));
  for (int line = 0; line < 5; ++line)
    painter.drawLine(QPointF(sheet.left() + 8, 12 + line * 8), QPointF(sheet.right() - 8 - (line % 3) * 10, 12 + line * 8));
  // One full turn per cycle, so the last frame leads into the first without a jump. The path is an
  // ellipse, 24 wide and 10 high to each side of the sheet's centre.
  const double angle = 2 * std::numbers::pi * phase;
  const QPointF glass = sheet.center() + QPointF(std::cos(angle) * 24, std::sin(angle) * 10);
  painter.setPen(QPen(QColor(90, 60, 30), 4));
  painter.drawLine(glass + QPointF(8, 8), glass + QPointF(18, 18));
  painter.setPen(QPen(QColor(40, 40, 40), 2));
  // Partly transparent, so the lines of the sheet show through the lens.
  painter.setBrush(QColor(180, 220, 255, 140));
  painter.drawEllipse(glass, 10, 10);
}

}  // namespace

CProgressAnimation::CProgressAnimation(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
  CDialog::SetControlId(this, kControlId);
  m_timer->setInterval(kFrameMilliseconds);
  QObject::connect(m_timer, &QTimer::timeout, this, [this] { Advance(); });
  setFixedSize(kWidth, kHeight);
}

bool CProgressAnimation::Open(UINT animationId) {
  // Closing first means that a refused id leaves the widget empty instead of showing the previous
  // animation.
  Close();
  // Accepts every number from kCopy to kUpdate, so the ids in between must all be animations;
  // paintEvent draws any without a case of its own as kUpdate.
  if (animationId < kCopy || animationId > kUpdate) return false;
  m_animation = animationId;
  update();
  return true;
}

void CProgressAnimation::Play() {
  if (m_animation == 0) return;
  m_frame = 0;
  m_playing = true;
  // A widget that is still hidden only notes the wish to play; showEvent starts the timer later.
  if (isVisible()) m_timer->start();
  update();
}

void CProgressAnimation::Close() {
  m_timer->stop();
  m_playing = false;
  m_animation = 0;
  m_frame = 0;
  update();
}

// Reports the running timer and not m_playing, so it is false while the widget is hidden, even
// after Play.
bool CProgressAnimation::IsPlaying() const { return m_timer->isActive(); }

QSize CProgressAnimation::sizeHint() const { return {kWidth, kHeight}; }

void CProgressAnimation::Advance() {
  m_frame = (m_frame + 1) % kFrameCount;
  update();
}

void CProgressAnimation::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Goes on from the frame at which hiding stopped it, as m_frame is not reset.
  if (m_playing) m_timer->start();
}

void CProgressAnimation::hideEvent(QHideEvent* event) {
  // m_playing stays set, which is what lets showEvent resume.
  m_timer->stop();
  QWidget::hideEvent(event);
}

void CProgressAnimation::paintEvent(QPaintEvent*) {
  if (m_animation == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The cast avoids an integer division, which would give 0 for every frame.
  const double phase = static_cast<double>(m_frame) / kFrameCount;
  switch (m_animation) {
    case kCopy: DrawTransfer(painter, phase, false); break;
    case kDelete: DrawDelete(painter, phase); break;
    case kMove: DrawTransfer(painter, phase, true); break;
    case kPrepare: DrawPrepare(painter, m_frame); break;
    default: DrawUpdate(painter, phase); break;
  }
}
