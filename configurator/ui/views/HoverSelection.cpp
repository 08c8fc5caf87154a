/*
 * Follows the mouse over an item view's viewport through an event filter and keeps the row under
 * it as a persistent index. Mouse moves and leaves end in SetHot, which changes the cursor,
 * repaints and starts or stops the single-shot timer. When that timer fires, the row that is still
 * hot is selected.
 */
#include "configurator/ui/views/HoverSelection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTimer>

CHoverSelection::CHoverSelection(QAbstractItemView* view, bool selects)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_timer(new QTimer(this)), m_selects(selects) {
  m_timer->setSingleShot(true);
  connect(m_timer, &QTimer::timeout, this, [this] {
    QItemSelectionModel* selection = m_view->selectionModel();
    // The hot row may have been removed during the wait, which makes the persistent index invalid.
    if (!m_hot.isValid() || selection == nullptr) return;
    selection->select(m_hot, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection just made.
    selection->setCurrentIndex(m_hot, QItemSelectionModel::NoUpdate);
  });
  m_viewport->installEventFilter(this);
}

void CHoverSelection::Apply(bool enabled, int hoverTimeMs) {
  m_enabled = enabled;
  m_view->setMouseTracking(enabled);
  m_viewport->setMouseTracking(enabled);
  m_timer->setInterval(hoverTimeMs);
  if (!enabled) SetHot(QModelIndex());
}

bool CHoverSelection::IsHot(const QModelIndex& index) const {
  // The column is left out, so moving between cells of one row does not restart the wait.
  return m_hot.isValid() && index.model() == m_hot.model() && index.row() == m_hot.row() &&
         index.parent() == m_hot.parent();
}

bool CHoverSelection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_viewport && m_enabled) {
    if (event->type() == QEvent::MouseMove)
      SetHot(m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
    else if (event->type() == QEvent::Leave)
      SetHot(QModelIndex());
  }
  return QObject::eventFilter(watched, event);
}

void CHoverSelection::SetHot(const QModelIndex& index) {
  if (m_viewport == nullptr) return;
  if (index.isValid())
    m_viewport->setCursor(Qt::PointingHandCursor);
  else
    m_viewport->unsetCursor();
  // Still the same row (or still none): the wait goes on.
  if (index.isValid() ? IsHot(index) : !m_hot.isValid()) return;
  m_hot = index;
  m_viewport->update();
  if (m_selects && index.isValid())
    m_timer->start();
  else
    m_timer->stop();
}
