/*
 * Routes the viewport events of a QTreeView into the shared drag handling and keeps one drop
 * highlight, which is stored through the model as a background brush. OnDragOver compares the item
 * under the mouse with the highlighted one, moves the highlight when they differ and expands the
 * item once the hover outlasts the delay. The tree's model therefore has to take setData for
 * Qt::BackgroundRole, or no highlight shows.
 */
#include "configurator/ui/views/DragDropTreeView.h"

#include <QPalette>
#include <QTreeView>
#include <QVBoxLayout>

CDragDropTreeView::CDragDropTreeView() : m_tree(new QTreeView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tree);
  m_tree->setHeaderHidden(true);
  m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Drags start and are taken here, with the edge scrolling of this view.
  m_tree->setDragEnabled(false);
  m_tree->setAutoScroll(false);
  m_tree->viewport()->setAcceptDrops(true);
  m_tree->viewport()->installEventFilter(this);
}

CDragDropTreeView::~CDragDropTreeView() { m_tree->viewport()->removeEventFilter(this); }

void CDragDropTreeView::ExpandItem(const QModelIndex& index) { m_tree->expand(index); }

void CDragDropTreeView::SelectDropTarget(const QModelIndex& index) {
  if (m_dropHilite == index) return;
  QAbstractItemModel* model = m_tree->model();
  // The old item is cleared before the new one is lit, so two items are not highlighted at once.
  if (m_dropHilite.isValid()) model->setData(m_dropHilite, QVariant(), Qt::BackgroundRole);
  m_dropHilite = index;
  if (index.isValid()) model->setData(index, m_tree->palette().brush(QPalette::Highlight), Qt::BackgroundRole);
}

BOOL CDragDropTreeView::OnDragEnter(const QMimeData& data, QPoint point) {
  m_hoverStart = 0;
  return CDragDropScrollSupport::OnDragEnter(data, point);
}

int CDragDropTreeView::OnDragOver(const QMimeData&, Qt::KeyboardModifiers, QPoint point) {
  const QModelIndex hit = m_tree->indexAt(point);
  const DWORD now = Now();
  if (QPersistentModelIndex(hit) != m_dropHilite) {
    m_hoverStart = now;
    SelectDropTarget(hit);
  }
  // A start of 0 means no hover is being timed, which limits a hover to one expansion. With a
  // start of 5000 and the default delay of 1000, 6000 is still too early and 6001 expands.
  if (hit.isValid() && m_hoverStart != 0 && now - m_hoverStart > GetExpandDelay()) {
    ExpandItem(hit);
    m_hoverStart = 0;
  }
  return kEffectNone;
}

QWidget* CDragDropTreeView::GetDropViewport() const { return m_tree->viewport(); }

bool CDragDropTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_tree->viewport() && IsViewportEvent(*event)) return HandleViewportEvent(*m_tree, event) != FALSE;
  return CView::eventFilter(watched, event);
}
