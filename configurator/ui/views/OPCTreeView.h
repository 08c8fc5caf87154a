#pragma once
// The configuration tree of the main window: the document's levels and items, filled as the user
// expands them and kept in step through the document's update hints. Items know their objects
// only by handle and look them up each time. Renaming starts only when asked for (Rename), never
// by clicking; objects are deleted, copied, cut and pasted through the document, and dragged to
// and dropped on other objects of any configurator window.

#include <QModelIndex>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/ui/frame/DMInsertTree.h"
#include "configurator/ui/frame/LabelEditKeys.h"
#include "configurator/ui/views/DocHToTreeHMap.h"
#include "configurator/ui/views/DragDropTreeView.h"
#include "configurator/ui/views/ObjectIconCache.h"

class COPCDocument;
class COPCTreeModel;
class CTagItem;
class CImageList;
class CHoverSelection;
class CTagLevel;
class QMenu;
class QStandardItem;

class COPCTreeView : public CDragDropTreeView {
 public:
  enum : UINT {
    kCommandDelete = 40000,
    kCommandMultiply = 40001,
    kCommandRename = 40002,
    kCommandContextDelete = 40010,
    kCommandContextMultiply = 40011,
    kCommandContextRename = 40012,
    kCommandDeleteKey = 40016,
    kCommandContextCut = 40017,
    kCommandContextCopy = 40018,
    kCommandContextPaste = 40019,
    kCommandCopy = 57634,
    kCommandCut = 57635,
    kCommandPaste = 57637,
  };

  COPCTreeView();
  ~COPCTreeView() override;

  void OnInitialUpdate() override;
  void OnUpdate(CViewBase* sender, LONG_PTR hint, CObject* hintObject) override;

  BOOL FillChildren(DWORD handle, BOOL waitCursor);
  QStandardItem* InsertNode(CTagItem* object);
  BOOL SelectByHandle(DWORD handle);
  void SelectQuietly(QStandardItem* item);
  BOOL SortChildren(QStandardItem* parent);
  void DeleteAllItems();
  // The object pictures, made once for the life of the view.
  void BuildImageList();
  // Repaints the item's row at once.
  void InvalidateItem(QStandardItem* item);
  const CImageList* GetImageList() const { return m_imageList.get(); }
  BOOL DeleteObject(CTagItem* object, COPCDocument* document, BOOL confirm);
  void SelectNeighbour(QStandardItem* item, COPCDocument* document);
  BOOL RenameObject(CTagItem* object);
  BOOL CopyObject(CTagItem* object, BOOL cut, COPCDocument* document);
  BOOL BeginDrag(const QModelIndex& index, BOOL rightButton) override;

  virtual BOOL PrepareContextMenu(QMenu*, CTagItem*) { return TRUE; }
  virtual void UpdateItemState(CTagItem* object);
  virtual QStandardItem* InsertTreeItem(QStandardItem* parent, const std::string& name, CTagItem* object,
                                        BOOL isLevel);
  virtual BOOL IsItemHidden(QStandardItem*, CTagItem*) { return FALSE; }
  virtual BOOL HasChildren(CTagLevel* level);

  void ExpandItem(const QModelIndex& index) override;
  int OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) override;
  BOOL OnDrop(const QMimeData& data, int effect, QPoint point) override;

  // The context menu at a point of the tree (-1, -1: the keyboard's, at the centre of the selected
  // item's label).
  void OnContextMenu(QPoint point);

  QStandardItem* FindTreeItem(DWORD handle) const;
  QModelIndex IndexOf(DWORD handle) const;
  BOOL IsFilled(DWORD handle) const { return m_map.IsFilled(handle); }
  COPCTreeModel* GetModel() const { return m_model.get(); }
  static QPixmap MakeDragImage(const QString& text);

 protected:
  // Takes the tree's context-menu requests that come from the keyboard.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  COPCDocument* GetOPCDocument() const;
  CTagItem* ObjectOf(const QStandardItem* item) const;
  CTagItem* FindObject(DWORD handle) const;
  QStandardItem* ParentTreeItem(CTagItem* object) const;
  void RemoveTreeItem(QStandardItem* item);
  void UnmapSubtree(QStandardItem* item);
  void OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
  void OnEndLabelEdit(DWORD handle, const QString* text);
  void OnItemSaved(CTagItem* object);
  void OnSubtreeReloaded(CTagItem* object);
  void SetCutLook(QStandardItem* item, BOOL cut);
  void MapCommands();
  void RouteCommand(UINT id);
  BOOL IsListViewShown() const;
  // The centre of the label of the row at index, in the viewport's coordinates.
  QPoint LabelCentre(const QModelIndex& index) const;
  // Hot tracking from the options.
  void ApplyTreeStyles();

  std::unique_ptr<CImageList> m_imageList;
  CObjectIconCache m_icons;
  std::unique_ptr<COPCTreeModel> m_model;
  CDocHToTreeHMap m_map;
  CDMInsertTree m_insertMenu;
  BOOL m_quietSelection = FALSE;
  BOOL m_redraw = TRUE;
  // Parents by handle, 0 the root.
  std::vector<DWORD> m_pendingSorts;
  DWORD m_editHandle = 0;
  CLabelEditKeys m_labelEditKeys;
  // Owned by the tree control.
  CHoverSelection* m_hover = nullptr;
};
