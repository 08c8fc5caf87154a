#pragma once
// The tree pane's drag and drop: it takes drags from its own and other configurator windows,
// highlights the item under the mouse, expands a collapsed item after the mouse rested on it
// (once per hover), scrolls at the edges and asks what to do when a right-button drag is dropped.
// Drags start from the left or the right button. Derived views decide the effect (OnDragOver)
// and do the drop (OnDrop).

#include <QPersistentModelIndex>

#include "configurator/ui/views/DragDropScrollSupport.h"
#include "platform/ui/View.h"

class QTreeView;

class CDragDropTreeView : public CView, public CDragDropScrollSupport {
 public:
  static constexpr DWORD kExpandDelay = 1000;

  CDragDropTreeView();
  ~CDragDropTreeView() override;

  QTreeView* GetTreeCtrl() const { return m_tree; }

  // Expands the item (derived views fill it first).
  virtual void ExpandItem(const QModelIndex& index);
  virtual DWORD GetExpandDelay() const { return kExpandDelay; }
  QModelIndex GetDropHilightItem() const { return m_dropHilite; }

  BOOL OnDragEnter(const QMimeData& data, QPoint point) override;
  int OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) override;
  void RemoveDropHilite() override { SelectDropTarget(QModelIndex()); }
  QWidget* GetDropViewport() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void SelectDropTarget(const QModelIndex& index);

 private:
  QTreeView* m_tree;
  QPersistentModelIndex m_dropHilite;
  DWORD m_hoverStart = 0;
};
