/*
 * Ties an item view to the shared drag protocol and the selection commands. An event filter on the
 * list's viewport passes mouse, menu and drag events to the protocol, which calls back OnDragOver
 * to move the row highlight. That highlight is a background brush kept in the list's model, so the
 * old row is cleared before a new one is painted. SetListCtrl has to come first; without a list
 * the operations do nothing.
 */
#include "configurator/ui/views/DragDropListView.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPalette>

#include "platform/ui/WaitCursor.h"
#include "platform/ui/core/CmdUI.h"

CDragDropListView::CDragDropListView() {
  MapCommand(kCommandSelectAll, [this] { SelectAll(); });
  MapUpdate(kCommandSelectAll, [this](CCmdUI& ui) { ui.Enable(RowCount() > 0); });
  MapCommand(kCommandInvertSelection, [this] { InvertSelection(); });
  MapUpdate(kCommandInvertSelection, [this](CCmdUI& ui) {
    ui.Enable(m_list != nullptr && m_list->selectionModel() != nullptr &&
              m_list->selectionModel()->hasSelection());
  });
}

CDragDropListView::~CDragDropListView() {
  // The guarded pointer reads null once the viewport is destroyed, so a list that went first is
  // not touched.
  if (m_viewport != nullptr) m_viewport->removeEventFilter(this);
}

void CDragDropListView::SetListCtrl(QAbstractItemView* view) {
  if (m_viewport != nullptr) m_viewport->removeEventFilter(this);
  m_dropHilite = -1;
  m_list = view;
  m_viewport = view != nullptr ? view->viewport() : nullptr;
  if (view == nullptr) return;
  // The protocol starts drags and scrolls at the edges itself, so the item view's own versions are
  // off.
  view->setDragEnabled(false);
  view->setAutoScroll(false);
  view->viewport()->setAcceptDrops(true);
  view->viewport()->installEventFilter(this);
}

QWidget* CDragDropListView::GetDropViewport() const { return m_list != nullptr ? m_list->viewport() : nullptr; }

int CDragDropListView::RowCount() const {
  return m_list != nullptr && m_list->model() != nullptr ? m_list->model()->rowCount(m_list->rootIndex()) : 0;
}

void CDragDropListView::SetDropHilitedItem(int row) {
  if (row == m_dropHilite || m_list == nullptr || m_list->model() == nullptr) return;
  QAbstractItemModel* model = m_list->model();
  // Rows may have gone since the highlight was set: with row 5 highlighted and 3 rows left there
  // is nothing to clear.
  if (m_dropHilite >= 0 && m_dropHilite < RowCount())
    model->setData(model->index(m_dropHilite, 0, m_list->rootIndex()), QVariant(), Qt::BackgroundRole);
  m_dropHilite = row;
  if (row >= 0)
    model->setData(model->index(row, 0, m_list->rootIndex()), m_list->palette().brush(QPalette::Highlight),
                   Qt::BackgroundRole);
  m_list->viewport()->repaint();
}

void CDragDropListView::SetColumnText(int column, const QString& text) {
  if (m_list != nullptr && m_list->model() != nullptr) m_list->model()->setHeaderData(column, Qt::Horizontal, text);
}

int CDragDropListView::GetFocusedSelectedItem() const {
  if (m_list == nullptr || m_list->selectionModel() == nullptr) return -1;
  const QItemSelectionModel& selection = *m_list->selectionModel();
  int first = -1;
  for (int row = 0; row < RowCount(); ++row) {
    if (!selection.isRowSelected(row, m_list->rootIndex())) continue;
    // With rows 2 and 5 selected, a current index on row 5 gives 5, and one on the unselected row
    // 3 gives 2.
    if (selection.currentIndex().row() == row) return row;
    if (first < 0) first = row;
  }
  return first;
}

void CDragDropListView::SelectAll() {
  if (m_list == nullptr || RowCount() == 0) return;
  const CWaitCursor wait;
  m_list->selectAll();
}

void CDragDropListView::InvertSelection() {
  if (m_list == nullptr || m_list->selectionModel() == nullptr || RowCount() == 0) return;
  const CWaitCursor wait;
  QAbstractItemModel* model = m_list->model();
  const QModelIndex root = m_list->rootIndex();
  // RowCount() is above 0 here, so both corners name real rows, and one toggle flips the whole
  // range.
  const QItemSelection all(model->index(0, 0, root), model->index(RowCount() - 1, model->columnCount(root) - 1, root));
  m_list->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

int CDragDropListView::OnDragOver(const QMimeData&, Qt::KeyboardModifiers, QPoint point) {
  if (m_list == nullptr) return kEffectNone;
  const QModelIndex hit = m_list->indexAt(point);
  // A point on no row gives -1, which only clears the old highlight.
  SetDropHilitedItem(hit.isValid() ? hit.row() : -1);
  return kEffectNone;
}

bool CDragDropListView::eventFilter(QObject* watched, QEvent* event) {
  // TRUE keeps the event from the list; FALSE lets it be handled there as usual.
  if (watched == m_viewport && IsViewportEvent(*event) && m_list != nullptr) return HandleViewportEvent(*m_list, event) != FALSE;
  return CView::eventFilter(watched, event);
}
