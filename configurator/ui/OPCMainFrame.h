#pragma once
// The main window's layout: the tree on the left; on the right the list, a form, or the list
// above a form; the monitor below both while it is open. Views taken off the right-hand side
// are kept hidden and shown again when their class is asked for. The document never makes
// views: it posts the classes it wants (PostShowRightPane) and the frame arranges them once the
// notification that asked has finished. Placement, splitter sizes and the toolbars' state are
// remembered.

#include <QSplitter>
#include <span>
#include <vector>

#include "configurator/ui/ViewClass.h"
#include "platform/ui/FrameWnd.h"

class CMonitorSplitterWnd;
class CRightSplitterWnd;
class QLabel;
class QToolBar;

class COPCMainFrame : public CFrameWnd {
 public:
  struct ToolButton {
    UINT id;  // 0 for a separator
    const wchar_t* text;
  };

  COPCMainFrame();
  ~COPCMainFrame() override;

  virtual const CViewClass* GetListViewClass() const = 0;
  virtual const CViewClass* GetMonitorViewClass() const { return nullptr; }
  // The status bar's panes; 0 is the message area.
  std::vector<UINT> GetIndicatorIds() const;
  virtual int GetMinMonitorHeight() const { return 100; }
  virtual int GetMinLowerPaneHeight() const { return 100; }

  CView* GetTreeView() const;
  CView* GetListView() const;
  CView* GetMonitorView() const;
  // The form on the right-hand side: a pane that is not the list.
  CView* GetDialogView() const;
  CRightSplitterWnd* GetRightSplitter() const { return m_pRightSplitter; }
  CMonitorSplitterWnd* GetMonitorSplitter() const { return m_pMonitorSplitter; }
  QSplitter* GetMainSplitter() const { return m_pMainSplitter; }
  QToolBar* GetStandardToolBar() const { return m_pToolBar; }
  // The status bar's pane of indicator id; null when there is none.
  QLabel* GetIndicatorPane(UINT id) const;

  // Top alone (bottom null), or top above bottom; a null top gives its place to bottom.
  void ShowRightPaneViews(const CViewClass* top, const CViewClass* bottom);
  // What the document asks for (0x8001): arranged once the current event has finished.
  void PostShowRightPane(const CViewClass* top, const CViewClass* bottom);
  // A form became current (0x8002): it becomes the active view, once the current event has finished.
  void PostLevelSelected();

  void ShowMonitorPane();
  void HideMonitorPane();

  // Positions 0 the tree, 1 and 2 the right-hand rows, 3 the monitor; closed ones are skipped.
  void ActivateNextPane(int from, bool previous);
  // Runs the waiting events; with disableCommands no command can be chosen meanwhile.
  void PumpPendingMessages(bool disableCommands);
  bool AreCommandsDisabled() const { return m_bCommandsDisabled; }

  BOOL OnCmdMsg(UINT id, Call call, CCmdUI* ui) override;
  void OnCreateClient(CView* view) override;
  void SaveWindowPlacement();

 protected:
  // Made once the menu is there, so a button and its menu item are one action.
  virtual void CreateToolBars();
  // Command id shows and hides bar; its menu item is checked while the bar is visible.
  void MapBarToggle(UINT id, QWidget* bar);
  // A toolbar at the top whose buttons run their commands through the frame.
  QToolBar* MakeToolBar(UINT id, const wchar_t* title, std::span<const ToolButton> buttons);
  bool event(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateStatusBar();
  void SaveBarState();
  void RestoreBarState();
  int PositionOfActiveView() const;
  void ActivateView(CView* view);
  CView* ViewAtPosition(int position) const;

  // Children of the frame: they live as long as it does.
  CMonitorSplitterWnd* m_pMonitorSplitter = nullptr;
  QSplitter* m_pMainSplitter = nullptr;
  CRightSplitterWnd* m_pRightSplitter = nullptr;
  QToolBar* m_pToolBar = nullptr;
  bool m_bCommandsDisabled = false;
};
