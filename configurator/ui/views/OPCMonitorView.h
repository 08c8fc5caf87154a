#pragma once
// The monitor pane: the data items of the document's current level, one row per item, with the
// item's OPC item ID, its live value, time stamp, quality, substatus and limit. A row's check box
// is the item's stored "Monitor" flag and says whether the item is in the monitor's group: a
// toggle is stored first (refused when the store fails) and then applied to the group; an item is
// added at most once, and only while its row is checked. Values wait in the document's queue; a
// 100 ms timer drains them once more than "UpdateRate" has passed and retries unresolved item IDs
// once more than "DBUpdateRate" has passed (32-bit millisecond ticks, differences taken unsigned,
// so the counter's wrap does no harm). A drain repaints only the changed cells of visible rows;
// the cell texts are made when drawn. The view never connects: the frame does, before it makes
// the view, and without a connection rows show "NA" and the group calls fail.

#include <QPoint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/ui/views/DragDropListView.h"
#include "configurator/ui/views/ObjectIconCache.h"
#include "platform/automation/oleauto.h"

class CHotItemDelegate;
class CHoverSelection;
class CImageList;
class CMonitorRowModel;
class COPCDocument;
class CTagItem;
class CTagLevel;
class QContextMenuEvent;
class QMenu;
class QTimer;
class QTreeView;

class COPCMonitorView : public CDragDropListView {
 public:
  enum : UINT {
    kCommandEnableMonitoring = 40103,
    kCommandDisableMonitoring = 40104,
    kContextMenu = 24625,
    kTimerPeriodMs = 100,
  };
  // The extended style's bit for lines between the cells.
  static constexpr DWORD kGridLines = 0x1;
  enum EColumn { kItemIDColumn, kValueColumn, kTimestampColumn, kQualityColumn, kSubqualityColumn, kLimitColumn };
  static constexpr int kColumnCount = 6;
  // Milliseconds of the system's 32-bit tick counter.
  using TickSource = std::function<DWORD()>;

  COPCMonitorView();
  ~COPCMonitorView() override;

  virtual DWORD GetExtendedListStyle() const;
  virtual std::string GetQualityText(WORD quality) const;
  virtual std::string GetSubqualityText(WORD quality) const;
  virtual std::string GetLimitText(WORD quality) const;
  virtual std::string GetTimestampText(const FILETIME& timestamp) const;
  virtual BOOL IsValueUsable(WORD quality) const;
  virtual void OnItemMonitoringChanged(CTagItem*) {}
  virtual void OnAddingRow(CTagItem*) {}
  virtual std::string GetMonitorColumnName() const { return "Monitor"; }

  void OnInitialUpdate() override;
  void OnUpdate(CViewBase* sender, LONG_PTR hint, CObject* object) override;
  void OnTimer();
  void SetTickSource(TickSource ticks) { m_ticks = std::move(ticks); }

  // Shows the items of object (none: the current item); a change of object or forced empties the
  // list first. FALSE when the rows could not be replaced.
  BOOL SelectLevel(CTagItem* object, BOOL forced);
  BOOL FillFromLevel(CTagLevel* level);
  BOOL AddItemRow(CTagItem* item);
  BOOL RefreshItemIDText(CTagItem* item);
  BOOL IsItemMonitored(CTagItem* item);
  // Stores the flag with the item; FALSE when the item could not be saved.
  BOOL SetMonitorState(CTagItem* item, BOOL flag);
  // A toggle of one row: stored, then applied to the group; FALSE (said in a box) refuses it.
  BOOL SetItemMonitoring(CTagItem* item, BOOL flag);
  // Commands 40103 and 40104 over the selected rows, in one transaction.
  void SetSelectionMonitoring(BOOL flag);
  void DrainUpdates();
  void RefreshMonitoredSet();
  CTagItem* GetShownLevel() const { return m_shownLevel; }

  // The cell's text as the list draws it.
  std::string GetCellText(int row, int column);
  // The row of the item among the visible rows; -1 when it is not there.
  int FindVisibleRow(CTagItem* item) const;
  // The context menu (24625) at a global point, (-1, -1) from the keyboard; null without a
  // selected row. The chosen command goes to the view.
  std::unique_ptr<QMenu> MakeContextMenu(QPoint& at);
  void ShowContextMenu(QPoint global);

  QTreeView* GetListControl() const { return m_list; }
  CMonitorRowModel& GetModel() const { return *m_model; }

 protected:
  // Repaints the cell without erasing it.
  virtual void InvalidateCell(int row, int column);
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  COPCDocument* Document() const;
  CTagItem* ItemOf(DWORD handle) const;
  BOOL IsInAddressSpace(CTagItem* item) const;
  void CreateColumns();
  void ApplyExtendedStyle();
  BOOL ClearRows();
  // Before the document deletes the objects the rows show (a reload): the rows go, their items
  // leave the group, and the shown level is forgotten, so the next one is filled afresh.
  void ForgetRows();
  void DiscardPendingUpdates();
  std::string ItemIDText(CTagItem* item);
  BOOL AddToGroup(const std::vector<CTagItem*>& items);
  BOOL RemoveFromGroup(const std::vector<CTagItem*>& items);
  void ShowItemError(UINT messageId, CTagItem* item);
  bool OnItemChanging(int row, bool checked);
  void OnItemInserted(CTagItem* item);
  void OnItemRemoved(CTagItem* item);
  void BeginTransactionUpdate();
  void EndTransactionUpdate();
  void SetRedraw(bool on);
  std::vector<int> SelectedRows() const;
  DWORD Now() const { return m_ticks(); }

  QTreeView* m_list = nullptr;
  CMonitorRowModel* m_model = nullptr;
  QTimer* m_timer = nullptr;
  CHoverSelection* m_hover = nullptr;
  CHotItemDelegate* m_delegate = nullptr;
  std::unique_ptr<CImageList> m_images;
  CObjectIconCache m_icons;
  TickSource m_ticks;
  CTagItem* m_shownLevel = nullptr;
  BOOL m_batch = FALSE;
  DWORD m_lastDrain = 0;
  DWORD m_lastRefresh = 0;
  BOOL m_inTransaction = FALSE;
  std::vector<DWORD> m_inserted;
  std::vector<DWORD> m_removed;
  BOOL m_savedInTransaction = FALSE;
};
