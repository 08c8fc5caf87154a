#pragma once
// A drop as a window system delivers it to a view, a right click as it delivers it, and a scripted
// drop menu: what a drag runner of a test does instead of the platform's drag loop.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "configurator/ui/views/DragDropScrollSupport.h"
#include "tests/support/Eventually.h"

namespace quarnel::test {

// Enter, move and drop at the point of the viewport; the effect the drop answered.
inline int SendDrop(QWidget* viewport, QPoint at, const QMimeData& data, Qt::KeyboardModifiers keys) {
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
  QApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
  QApplication::sendEvent(viewport, &move);
  if (!move.isAccepted()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    return CDragDropScrollSupport::kEffectNone;
  }
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, keys);
  drop.setDropAction(move.dropAction());
  QApplication::sendEvent(viewport, &drop);
  if (!drop.isAccepted()) return CDragDropScrollSupport::kEffectNone;
  return drop.dropAction() == Qt::MoveAction   ? CDragDropScrollSupport::kEffectMove
         : drop.dropAction() == Qt::CopyAction ? CDragDropScrollSupport::kEffectCopy
                                               : CDragDropScrollSupport::kEffectNone;
}

// The next tick of the view's drag timer, as it comes while the mouse rests over the view: no
// drag event in between.
inline void AwaitDragTick(const CDragDropScrollSupport& view) {
  QSignalSpy tick(&view.GetDragTimer(), &QTimer::timeout);
  ASSERT_TRUE(tick.wait(kBackstopMs)) << "the drag timer did not tick";
}

// The button pressed at start and moved held, first within the drag distance (withinDistance runs
// then), then past it, and released.
inline void PressAndDrag(QWidget* viewport, QPoint start, Qt::MouseButton button,
                         const std::function<void()>& withinDistance) {
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  send(QEvent::MouseButtonPress, start, button);
  send(QEvent::MouseMove, start + QPoint(1, 0), button);
  withinDistance();
  send(QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 1, 0), button);
  send(QEvent::MouseButtonRelease, start, Qt::NoButton);
}

// The right button pressed at the point of the viewport as the window system delivers it (with
// the menu request the window system makes of a press), moved held by offset when it is not null
// (whilePressed runs then), and released there.
inline void RightButtonThroughWindow(QWidget* viewport, QPoint at, QPoint offset, const std::function<void()>& whilePressed) {
  QWindow* window = viewport->window()->windowHandle();
  const QPoint start = viewport->mapTo(viewport->window(), at);
  QTest::mousePress(window, Qt::RightButton, {}, start);
  if (!offset.isNull()) {
    QTest::mouseMove(window, start + QPoint(1, 0));
    QTest::mouseMove(window, start + offset);
  }
  whilePressed();
  QTest::mouseRelease(window, Qt::RightButton, {}, start + offset);
}

// Answers a view's popups with the entry of the chosen text (none: dismissed) and keeps the texts
// offered, the default one marked with "*".
struct SMenuScript {
  std::string choice;
  std::vector<std::string> offered;

  CDragDropScrollSupport::MenuTracker Tracker() {
    return [this](QMenu& menu, QPoint) -> QAction* {
      offered.clear();
      QAction* chosen = nullptr;
      for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        offered.push_back(action->text().toStdString() + (menu.defaultAction() == action ? "*" : ""));
        if (action->text().toStdString() == choice) chosen = action;
      }
      return chosen;
    };
  }
};

}  // namespace quarnel::test
