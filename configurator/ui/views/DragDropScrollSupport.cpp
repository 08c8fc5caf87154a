/*
 * Turns the mouse, menu and drag events of an item view's viewport into calls of the drag
 * protocol. A press is remembered, a long enough move begins a drag, and a drag over the view runs
 * through enter and moves to a leave or a drop. Moves and timer ticks share DragOverLastPoint,
 * which scrolls and then asks OnDragOver, working from the last point, keys and data kept in
 * members. A leave or drop stops the timer before the protocol is told. The drag image travels as
 * a byte payload whose layout is checked before decoding.
 */
#include "configurator/ui/views/DragDropScrollSupport.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QtEndian>

#include "configurator/ui/app/ClipboardMimeData.h"
#include "platform/kernel/sync.h"

namespace {

Qt::DropAction ToDropAction(int effect) {
  switch (effect) {
    case CDragDropScrollSupport::kEffectCopy:
      return Qt::CopyAction;
    case CDragDropScrollSupport::kEffectMove:
      return Qt::MoveAction;
    default:
      return Qt::IgnoreAction;
  }
}

int ToEffect(Qt::DropAction action) {
  if (action == Qt::CopyAction) return CDragDropScrollSupport::kEffectCopy;
  if (action == Qt::MoveAction) return CDragDropScrollSupport::kEffectMove;
  return CDragDropScrollSupport::kEffectNone;
}

// Actions other than copy and move are dropped: copy with link becomes 1, copy with move becomes
// 3.
int ToEffects(Qt::DropActions actions) {
  return (actions & Qt::CopyAction ? CDragDropScrollSupport::kEffectCopy : 0) |
         (actions & Qt::MoveAction ? CDragDropScrollSupport::kEffectMove : 0);
}

}  // namespace

CDragDropScrollSupport::CDragDropScrollSupport()
    : m_tick([] { return GetTickCount(); }),
      m_tracker([](QMenu& menu, QPoint at) { return menu.exec(at); }),
      m_dragRunner([this](std::unique_ptr<QMimeData> data, const QPixmap& image) {
        // Qt deletes the drag object itself once the drag is over, so it is made on the heap and
        // not deleted here.
        auto* drag = new QDrag(GetDropViewport());
        // The drag takes ownership of the data, hence the release.
        drag->setMimeData(data.release());
        if (!image.isNull()) drag->setPixmap(image);
        // Blocks until the drag ends; move is the action proposed when no modifier asks for
        // another.
        return ToEffect(drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction));
      }) {
  m_dragTimer.setInterval(static_cast<int>(kDefaultScrollInterval));
}

CDragDropScrollSupport::~CDragDropScrollSupport() = default;

// With the inset 11 in a viewport of 200 by 100, the point (5, 95) is near the left and bottom
// edges and gives 0x0100; (5, 50) gives 0xFF00, a step left only. Where the viewport is narrower
// than two insets, the left or top edge wins.
WORD CDragDropScrollSupport::ScrollCodesAt(const QWidget& viewport, QPoint point, int inset) {
  BYTE horizontal = kNoStep;
  BYTE vertical = kNoStep;
  if (point.x() < inset)
    horizontal = kLineUp;
  else if (point.x() >= viewport.width() - inset)
    horizontal = kLineDown;
  if (point.y() < inset)
    vertical = kLineUp;
  else if (point.y() >= viewport.height() - inset)
    vertical = kLineDown;
  if (horizontal == kNoStep && vertical == kNoStep) return kNoScroll;
  return static_cast<WORD>(horizontal | (vertical << 8));
}

void CDragDropScrollSupport::HandleDragScroll(QAbstractScrollArea& window, WORD codes) {
  if (codes == kNoScroll) {
    m_lastScrollCode = kNoScroll;
    return;
  }
  const DWORD now = m_tick();
  // Entering the inset, or moving to another edge or corner, starts the first delay anew, so a
  // drag merely crossing the edge does not scroll.
  if (codes != m_lastScrollCode) {
    m_startTime = now;
    m_currentWait = m_firstDelay;
  }
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x30 is 64,
  // which is past a wait of 50. A difference of exactly 50 does not step yet.
  if (now - m_startTime > m_currentWait) {
    ScrollStep(window, codes);
    m_startTime = now;
    m_currentWait = m_repeatInterval;
  }
  m_lastScrollCode = codes;
}

void CDragDropScrollSupport::ScrollStep(QAbstractScrollArea& window, WORD codes) {
  for (int axis = 0; axis < 2; ++axis) {
    const BYTE code = static_cast<BYTE>(axis == 0 ? codes & 0xFF : codes >> 8);
    if (code != kLineUp && code != kLineDown) continue;
    QScrollBar* bar = axis == 0 ? window.horizontalScrollBar() : window.verticalScrollBar();
    if (bar == nullptr || bar->minimum() == bar->maximum()) continue;
    const int position = bar->value() + (code == kLineUp ? -1 : 1) * bar->singleStep();
    // A step beyond the range is skipped, not shortened: at 90 of 100 with a single step of 20 the
    // bar stays at 90.
    if (position < bar->minimum() || position > bar->maximum()) continue;
    // BeforeScroll is asked for each axis with that axis's code alone, so a view can refuse one
    // direction while the other still scrolls.
    if (!BeforeScroll(static_cast<WORD>(code))) continue;
    bar->setValue(position);
    window.viewport()->repaint();
    AfterScroll();
  }
}

QByteArray CDragDropScrollSupport::WriteDragImage(const QPixmap& image, QPoint hotSpot) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // A PNG of 300 bytes makes a payload of 312: 4 for the length, 300 for the image and 8 for the
  // hot spot.
  QByteArray payload(4, '\0');
  qToLittleEndian<quint32>(static_cast<quint32>(png.size()), payload.data());
  payload += png;
  QByteArray spot(8, '\0');
  qToLittleEndian<qint32>(hotSpot.x(), spot.data());
  qToLittleEndian<qint32>(hotSpot.y(), spot.data() + 4);
  return payload + spot;
}

std::optional<std::pair<QPixmap, QPoint>> CDragDropScrollSupport::ReadDragImage(const QByteArray& payload) {
  // The 12 bytes are the length field and the hot spot. Checking them first keeps the subtraction
  // below from wrapping, and the equality then leaves no room for missing or extra bytes.
  if (payload.size() < 12 || payload.size() > kMaxImagePayload) return std::nullopt;
  const quint32 length = qFromLittleEndian<quint32>(payload.constData());
  if (length != static_cast<quint32>(payload.size()) - 12) return std::nullopt;
  const QByteArray png = payload.mid(4, static_cast<int>(length));
  // The header gives the size before anything is decoded.
  QBuffer buffer;
  buffer.setData(png);
  QImage image;
  {
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide) return std::nullopt;
    if (!reader.read(&image)) return std::nullopt;
  }
  // The length matched exactly, so 8 bytes remain from here on.
  const char* spot = payload.constData() + 4 + length;
  return std::make_pair(QPixmap::fromImage(image), QPoint(qFromLittleEndian<qint32>(spot), qFromLittleEndian<qint32>(spot + 4)));
}

BOOL CDragDropScrollSupport::BeginDragImage(const QMimeData& data) {
  m_lastScrollCode = kNoScroll;
  // The previous image goes first, so a drag without an image, or with an unreadable one, does not
  // show the last one's.
  EndDragImage();
  const QString type = CClipboardMimeData::MimeType(GetBitmapFormatName());
  // No image is fine and the drag goes on; only one that is offered and unreadable refuses it.
  if (!data.hasFormat(type)) return TRUE;
  auto image = ReadDragImage(data.data(type));
  if (!image) return FALSE;
  m_dragImage = image->first;
  m_hotSpot = image->second;
  return TRUE;
}

void CDragDropScrollSupport::EndDragImage() {
  m_dragImage = QPixmap();
  m_hotSpot = QPoint();
}

BOOL CDragDropScrollSupport::IsRightButtonDrag(const QMimeData& data) const {
  return data.hasFormat(CClipboardMimeData::MimeType(GetRightDragFormatName())) ? TRUE : FALSE;
}

int CDragDropScrollSupport::ChooseRightDropEffect(QPoint screen, int defaultEffect, int allowedEffects) {
  QMenu menu;
  QAction* move = nullptr;
  QAction* copy = nullptr;
  if (allowedEffects & kEffectMove) move = menu.addAction(QStringLiteral("&Move Here"));
  if (allowedEffects & kEffectCopy) copy = menu.addAction(QStringLiteral("&Copy Here"));
  menu.addSeparator();
  QAction* cancel = menu.addAction(QStringLiteral("Cancel"));
  if (move != nullptr) move->setData(kCommandMoveHere);
  if (copy != nullptr) copy->setData(kCommandCopyHere);
  cancel->setData(kCommandCancelDrop);
  // Cancel is the default when the default effect is not on offer, as with a default of move where
  // only copy is allowed.
  QAction* byDefault = defaultEffect == kEffectCopy && copy != nullptr   ? copy
                       : defaultEffect == kEffectMove && move != nullptr ? move
                                                                         : cancel;
  menu.setDefaultAction(byDefault);
  QAction* chosen = TrackMenu(menu, screen);
  // A dismissed menu gives null, and so does an action that was not offered; without the null
  // test, dismissing a copy-only menu would count as a move.
  if (chosen != nullptr && chosen == move) return kEffectMove;
  if (chosen != nullptr && chosen == copy) return kEffectCopy;
  return kEffectNone;
}

BOOL CDragDropScrollSupport::OnDragEnter(const QMimeData& data, QPoint) { return BeginDragImage(data); }

void CDragDropScrollSupport::OnDragLeave() {
  RemoveDropHilite();
  EndDragImage();
}

int CDragDropScrollSupport::OnDropEx(const QMimeData& data, int defaultEffect, int allowedEffects, QPoint point) {
  if (IsRightButtonDrag(data)) {
    // The image goes before the menu opens, while the row highlight stays until the choice is
    // made.
    EndDragImage();
    const int effect = ChooseRightDropEffect(GetDropViewport()->mapToGlobal(point), defaultEffect, allowedEffects);
    RemoveDropHilite();
    return effect != kEffectNone && OnDrop(data, effect, point) ? effect : kEffectNone;
  }
  // Highlight and image are cleared before OnDrop, so the drop does not run with them still set.
  OnDragLeave();
  return defaultEffect != kEffectNone && OnDrop(data, defaultEffect, point) ? defaultEffect : kEffectNone;
}

void CDragDropScrollSupport::StopDragScroll() {
  m_dragTimer.stop();
  m_dragData = nullptr;
  ResetDragScroll();
}

int CDragDropScrollSupport::DragOverLastPoint(QAbstractItemView& view) {
  // The step first: the highlight is then of the row the step brought under the mouse.
  HandleDragScroll(view, ScrollCodesAt(*view.viewport(), m_lastDragPoint));
  // Scrolling goes on without usable data, but OnDragOver is then not asked. The guarded pointer
  // is also null once the source has destroyed its data.
  if (m_dragRefused || m_dragData == nullptr) return kEffectNone;
  return OnDragOver(*m_dragData, m_lastDragKeys, m_lastDragPoint);
}

bool CDragDropScrollSupport::IsViewportEvent(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

BOOL CDragDropScrollSupport::HandleViewportEvent(QAbstractItemView& view, QEvent* event) {
  try {
    return DispatchViewportEvent(view, event);
  } catch (...) {
    // Whatever the data held, the drag only fails.
    if (auto* drop = dynamic_cast<QDropEvent*>(event)) {
      // Enter and move events derive from QDropEvent, so this one cast covers them as well as the
      // drop. Other events answer FALSE and go on to the view.
      drop->setDropAction(Qt::IgnoreAction);
      drop->ignore();
      return TRUE;
    }
    return FALSE;
  }
}

BOOL CDragDropScrollSupport::DispatchViewportEvent(QAbstractItemView& view, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      m_pressPoint = mouse->position().toPoint();
      m_pressButton = mouse->button();
      m_menuOnRelease = FALSE;
      if (mouse->button() == Qt::RightButton) m_rightButtonPoint = mouse->globalPosition().toPoint();
      // The press still goes to the view, which does its own selecting.
      return FALSE;
    }
    case QEvent::ContextMenu:
      // Where the window system asks for the menu as the right button goes down, it waits for
      // the release: a right-button drag opens no menu.
      if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse || m_pressButton != Qt::RightButton)
        return FALSE;
      // Reached only while the right button is down. A menu event sent after the release finds
      // m_pressButton cleared and passes straight to the view.
      m_menuOnRelease = TRUE;
      event->accept();
      return TRUE;
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool menu = m_menuOnRelease && m_pressButton == Qt::RightButton && mouse->button() == Qt::RightButton;
      // Must be cleared before the events are sent below: they come back through this same filter,
      // and with no button remembered they pass on to the view instead of being handled here
      // again.
      m_pressButton = Qt::NoButton;
      m_menuOnRelease = FALSE;
      if (!menu) return FALSE;
      // The view takes the release first (a release in the empty area clears the selection): the
      // menu's command comes after it, so that what the command selects stays selected.
      QCoreApplication::sendEvent(view.viewport(), event);
      QContextMenuEvent context(QContextMenuEvent::Mouse, mouse->position().toPoint(),
                                mouse->globalPosition().toPoint(), mouse->modifiers());
      QCoreApplication::sendEvent(view.viewport(), &context);
      // The view has already had this release, so it must not get it a second time.
      return TRUE;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (m_pressButton == Qt::NoButton || !(mouse->buttons() & m_pressButton)) return FALSE;
      // The item is the one under the press, not the one the mouse has since reached.
      const QModelIndex index = view.indexAt(m_pressPoint);
      // A press on an item starts a drag, never a selection sweep that would drop the other selected rows.
      if ((mouse->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return index.isValid();
      const BOOL right = m_pressButton == Qt::RightButton;
      // Cleared before BeginDrag, which can run a drag loop of its own, so one press begins at
      // most one drag. After a press on empty space no drag begins, and later moves go to the
      // view.
      m_pressButton = Qt::NoButton;
      m_menuOnRelease = FALSE;
      if (index.isValid()) BeginDrag(index, right);
      return TRUE;
    }
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      m_lastScrollCode = kNoScroll;
      m_dragRefused = OnDragEnter(*enter->mimeData(), enter->position().toPoint()) ? FALSE : TRUE;
      if (m_dragRefused) {
        enter->ignore();
        return TRUE;
      }
      // Accepted even if the row at the entry point takes no drop, because Qt sends moves only to
      // a widget that accepted the enter. The shared code below then handles the first point like
      // a move.
      enter->accept();
      [[fallthrough]];
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      m_lastDragPoint = move->position().toPoint();
      m_lastDragKeys = move->modifiers();
      m_dragData = move->mimeData();
      const int effect = DragOverLastPoint(view);
      if (!m_dragTimer.isActive()) {
        // The mouse may rest: no events come then, the scroll steps and the expansion still do.
        QObject::disconnect(&m_dragTimer, nullptr, nullptr, nullptr);
        QObject::connect(&m_dragTimer, &QTimer::timeout, &view, [this, &view] { DragOverLastPoint(view); });
        m_dragTimer.start();
      }
      move->setDropAction(ToDropAction(effect));
      // Only a move is accepted or ignored by its effect; an enter stays accepted.
      if (event->type() == QEvent::DragMove) {
        if (effect == kEffectNone)
          move->ignore();
        else
          move->accept();
      }
      return TRUE;
    }
    case QEvent::DragLeave:
      StopDragScroll();
      OnDragLeave();
      return TRUE;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // Comes before OnDropEx, whose menu runs its own event loop: a running timer would go on
      // scrolling and moving the highlight under the open menu.
      StopDragScroll();
      int effect = kEffectNone;
      // A refused drag is only tidied up; its data does not reach OnDrop.
      if (m_dragRefused)
        OnDragLeave();
      else
        effect = OnDropEx(*drop->mimeData(), ToEffect(drop->dropAction()), ToEffects(drop->possibleActions()),
                          drop->position().toPoint());
      // The action set here is what the source's drag run ends with, so a drop that failed is
      // reported as ignored, not as a copy or move.
      drop->setDropAction(ToDropAction(effect));
      if (effect == kEffectNone)
        drop->ignore();
      else
        drop->accept();
      return TRUE;
    }
    default:
      return FALSE;
  }
}
