#include "configurator/ui/views/HoverSelection.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTimer>

CHoverSelection::CHoverSelection(QAbstractItemView* view) : QObject(view), m_view(view), m_timer(new QTimer(this)) {
  m_timer->setSingleShot(true);
  connect(view, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
    m_index = index;
    if (m_enabled) m_timer->start();
  });
  connect(m_timer, &QTimer::timeout, this, [this] {
    QItemSelectionModel* selection = m_view->selectionModel();
    if (!m_index.isValid() || selection == nullptr) return;
    selection->select(m_index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->setCurrentIndex(m_index, QItemSelectionModel::NoUpdate);
  });
}

void CHoverSelection::Apply(bool enabled, int hoverTimeMs) {
  m_enabled = enabled;
  m_view->setMouseTracking(enabled);
  m_view->viewport()->setMouseTracking(enabled);
  m_timer->setInterval(hoverTimeMs);
  if (!enabled) m_timer->stop();
}
