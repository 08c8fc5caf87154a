#pragma once
// The drag and drop and selection operations every list pane shares: the row under the mouse is
// highlighted while something is dragged over it, the edges scroll, a right-button drag asks with
// the drop menu; Select All and Invert Selection. The derived view gives its item view
// (SetListCtrl), decides the effect (OnDragOver) and does the drop (OnDrop). List drags carry no
// image.

#include <QAbstractItemView>
#include <QPointer>

#include "configurator/ui/views/DragDropScrollSupport.h"
#include "platform/ui/View.h"


class CDragDropListView : public CView, public CDragDropScrollSupport {
 public:
  enum : UINT { kCommandSelectAll = 40105, kCommandInvertSelection = 40106 };

  CDragDropListView();
  ~CDragDropListView() override;

  // The item view whose rows are the list (its root rows).
  void SetListCtrl(QAbstractItemView* view);
  QAbstractItemView* GetListCtrl() const { return m_list; }

  // -1 when no row is highlighted.
  int GetDropHilitedItem() const { return m_dropHilite; }
  void SetDropHilitedItem(int row);
  // The first selected row that has the focus, else the first selected; -1 when none.
  int GetFocusedSelectedItem() const;
  void SelectAll();
  void InvertSelection();
  // The header text of column, where the list's model keeps header texts.
  void SetColumnText(int column, const QString& text);

  int OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) override;
  void RemoveDropHilite() override { SetDropHilitedItem(-1); }
  QWidget* GetDropViewport() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int RowCount() const;

  QPointer<QAbstractItemView> m_list;
  // Compared with what the filter sees, also while the list is half destroyed.
  QPointer<QWidget> m_viewport;
  int m_dropHilite = -1;
};
