#pragma once
// The list pane: the children of the document's current level, one row per object, with the
// columns of the level table's column set. One model is shown by an icon/list view and by a
// details view in a stack, so switching the view mode keeps rows, selection and sort. The pane
// changes nothing itself: every edit goes through the document, and it follows the document only
// through update hints.

#include <QItemSelectionModel>
#include <QMenu>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configurator/ui/frame/DMInsertList.h"
#include "configurator/ui/frame/LabelEditKeys.h"
#include "configurator/ui/views/DragDropListView.h"
#include "configurator/ui/frame/DynaMenuArrange.h"
#include "configurator/ui/views/ListRowModel.h"
#include "configurator/ui/frame/ListViewStyle.h"
#include "configurator/ui/views/ObjectIconCache.h"

class QAbstractItemView;
class QMimeData;
class QListView;
class QStackedLayout;
class QTimer;
class QTreeView;
class CCmdUI;
class CHoverSelection;
class CImageList;
class COPCDocument;
class CTagItem;

class COPCListView : public CDragDropListView, public IListViewStyle {
 public:
  // The header's "Show/hide columns": the column menu of the header's popup, not of the main menu.
  class CLVShowHideCols : public CDynaMenuArrange {
   public:
    UINT GetAnchorId() const override { return kColumnsAnchorId; }
  };

  // The view modes, as "ListViewStyle" keeps them.
  enum EMode { kLargeIcons = 0, kDetails = 1, kSmallIcons = 2, kList = 3 };
  // The context menus (their object names): the level's, a row's and the header's.
  enum : UINT { kMenuLevel = 24620, kMenuRow = 24621, kMenuHeader = 24626 };
  // Who asked for a context menu: the mouse over the rows or over the header, or the keyboard,
  // which hits no row whatever is selected.
  enum class EMenuRequest { kRows, kHeader, kKeyboard };

  COPCListView();
  ~COPCListView() override;

  void OnInitialUpdate() override;
  void OnUpdate(CViewBase* sender, LONG_PTR hint, CObject* object) override;
  void setVisible(bool visible) override;

  // Shows the children of level (none: the current item when forced, else an empty pane); the
  // level already shown stays as it is, its selection with it.
  BOOL Fill(CTagItem* level, BOOL forced);
  CTagItem* GetShownLevel() const { return m_shownLevel; }
  const std::string& GetSetName() const { return m_setName; }

  EMode GetMode() const { return m_mode; }
  void SetMode(EMode mode);
  // The frame's View menu and status bar.
  int GetListStyle() const override { return m_mode; }
  void SetListStyle(int style) override;
  int GetItemCount() const override;
  int GetSelectedCount() const override;
  // The view of the current mode, and the two views behind it.
  QAbstractItemView* GetActiveItemView() const;
  QTreeView* GetDetailsView() const { return m_details; }
  QListView* GetIconView() const { return m_icons; }
  CListRowModel& GetModel() const { return *m_model; }
  const CImageList* GetSmallImageList() const { return m_smallImages.get(); }
  const CImageList* GetLargeImageList() const { return m_largeImages.get(); }

  // The user's commands (also reachable through command ids).
  void OnRename();
  void OnDelete();
  void OnCopy(BOOL cut);
  void OnPaste();
  // Sorting as a click on the column's header does it.
  void OnColumnClick(int logicalIndex);
  // The context menu at a point of the pane's views (global), built as the pane shows it; the
  // chosen command (0 for none) is sent to the main window (to the pane itself without one).
  std::unique_ptr<QMenu> MakeContextMenu(const QPoint& global, EMenuRequest request);
  void ShowContextMenu(const QPoint& global, EMenuRequest request);
  // Where the keyboard's menu opens: the list's top-left corner, on the screen.
  QPoint GetKeyboardMenuPoint() const;
  void SendCommand(UINT command);
  // The main window, or the pane itself when there is none.
  CCmdTarget* CommandTarget();
  // A drag of the selected rows; the point's row only started it.
  BOOL BeginDrag(const QModelIndex& index, BOOL rightButton) override;
  // The target is the row's object under the point or, off the rows, the current level: copy with
  // Ctrl, else move, when the document can drop the data there.
  int OnDragOver(const QMimeData& data, Qt::KeyboardModifiers keys, QPoint point) override;
  BOOL OnDrop(const QMimeData& data, int effect, QPoint point) override;
  // Header sort indicator, -1 when none.
  int GetArrowColumn() const { return m_arrowColumn; }

  // The column ids in display order (what the user sees left to right).
  std::vector<int> GetDisplayedColumnIds() const;
  // The handles of the selected rows in list order.
  std::vector<DWORD> GetSelectedHandles() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Hover selection and the extended look, from the options.
  virtual void ApplyExtendedStyle();

 private:
  COPCDocument* Document() const;
  CTagItem* ItemOf(DWORD handle) const;
  void Reset();
  void BuildImageLists();
  void ClearColumns();
  void SetUpColumns(const std::string& tableName);
  // The width of the column shown at logical: as remembered, or on first use at least its header's.
  int ColumnWidth(const std::string& tableName, int columnId, int logical);
  void StoreColumnLayout();
  BOOL AddChildren(CTagItem* level);
  CListRowModel::SRow MakeRow(CTagItem* item);
  BOOL UpdateRow(CTagItem* item, BOOL deferred);
  void ApplySortOrder();
  BOOL SortBy(int columnId, BOOL ascending);
  void ShowColumn(int columnId, BOOL visible);
  void OnEditorClosed(QWidget* editor, int hint);
  CTagItem* DropTarget(QPoint point);
  void DeleteRows(const std::vector<DWORD>& handles);
  void MapListCommands();
  void OnUpdateSelectionCommand(CCmdUI& ui, bool needsCopy);
  QString CellText(DWORD handle, int columnId) const;

  QMenu* RebuildDynamicMenu(CDynaMenuBase& menu, QMenu& holder, const std::string& tableName);

  std::unique_ptr<CImageList> m_smallImages;
  std::unique_ptr<CImageList> m_largeImages;
  CObjectIconCache m_objectIcons;
  CListRowModel* m_model = nullptr;
  CDMInsertList m_insertMenu;
  CLVShowHideCols m_columnsMenu;
  QStackedLayout* m_stack = nullptr;
  QListView* m_icons = nullptr;
  QTreeView* m_details = nullptr;
  // The icon view's and the details view's, owned by their views.
  std::vector<CHoverSelection*> m_hover;
  EMode m_mode = kDetails;
  std::string m_setName;
  CTagItem* m_shownLevel = nullptr;
  BOOL m_redrawOn = TRUE;
  BOOL m_sortPending = FALSE;
  BOOL m_renameRequested = FALSE;
  DWORD m_editing = 0;
  CLabelEditKeys m_labelEditKeys;
  int m_arrowColumn = -1;
  // Column id -> the width shown for a column whose schema width would cut its header.
  std::map<int, int> m_widenedWidths;
};
