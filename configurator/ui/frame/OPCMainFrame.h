#pragma once
// The main window's layout: the tree on the left; on the right the list, a form, or the list
// above a form; the monitor below both while it is open. Views taken off the right-hand side
// are kept hidden and shown again when their class is asked for. The document never makes
// views: it posts the classes it wants (PostShowRightPane) and the frame arranges them once the
// notification that asked has finished. Placement, splitter sizes and the toolbars' state are
// remembered.

#include <QSplitter>
#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "configurator/ui/frame/ViewClass.h"
#include "platform/ui/FrameWnd.h"

class CDMArrangeColumns;
class CDMArrangeIcons;
class CDMInsert;
class CDynaMenuBase;
class CMonitorSplitterWnd;
class COPCDocument;
class CRightSplitterWnd;
class IListViewStyle;
class QAction;
class QLabel;
class QMenu;
class QShortcut;
class QToolBar;
class QTreeView;

// The version of the common controls the views stand on, (major << 16) | minor: the toolkit's
// controls have what version 6 brought (rows of their own heights, sort arrows in headers).
DWORD GetComCtlVersion();
BOOL IsComCtl6OrLater();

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
  // A dynamic menu's popup before it is emptied and once it is filled; nothing here, for a frame
  // that adds entries of its own.
  virtual void OnDynaMenuClearing(CDynaMenuBase*, QMenu*) {}
  virtual void OnDynaMenuBuilt(CDynaMenuBase*, QMenu*) {}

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
  // What the document asks for (0x8001): arranged once the current event has finished. Only the
  // last of several asked for meanwhile is arranged.
  void PostShowRightPane(const CViewClass* top, const CViewClass* bottom);
  // A form became current (0x8002): it becomes the active view, once the current event has finished.
  void PostLevelSelected();

  void ShowMonitorPane();
  void HideMonitorPane();
  // Command 40043's two halves: the open database made the active one and the document's monitor
  // connected (FALSE, told by the document, when either fails); the document disconnected.
  virtual BOOL OpenMonitor(COPCDocument* document);
  virtual void CloseMonitor(COPCDocument* document);
  // The document dropped its lost connection and said so: the pane closes once the current event
  // is done (never under its caller, which may be the pane's own drain), without disconnecting.
  void OnMonitorLost();

  // Positions 0 the tree, 1 and 2 the right-hand rows, 3 the monitor; closed ones are skipped.
  void ActivateNextPane(int from, bool previous);
  // Runs the waiting events; with disableCommands no command can be chosen meanwhile.
  // False when the frame itself went in the events it pumped.
  [[nodiscard]] bool PumpPendingMessages(bool disableCommands);
  bool AreCommandsDisabled() const { return m_bCommandsDisabled; }

  BOOL OnCmdMsg(UINT id, Call call, CCmdUI* ui) override;
  // An entry of a built dynamic menu to the document; FALSE when id is no such entry.
  static BOOL RouteDynaMenuCommand(COPCDocument* document, UINT id, Call call, CCmdUI* ui);
  void OnCreateClient(CView* view) override;
  void SaveWindowPlacement();

  // ---- commands, menus and keys ----
  // The document's current table changed (or its contents were cleared): the columns, sort and
  // New menus offer that table's entries; rebuilt at once when rebuild is set.
  void ResetDynaMenus(const std::string& tableName, BOOL rebuild);
  // Binds the dynamic menus to the document's schema and column sets; done on the first routed
  // command once the document exists.
  void InitDynaMenus();
  bool AreDynaMenusBound() const { return m_bDynaMenusBound; }
  // Puts key table id in the place of the current one and answers the one it replaced; an id
  // that names no table changes nothing and answers 0.
  UINT SetAcceleratorTable(UINT id);
  UINT GetAcceleratorTable() const { return m_acceleratorTable; }
  // The right-hand views the document names by class name.
  void RegisterViewClass(const std::string& name, const CViewClass* viewClass);
  const CViewClass* FindViewClass(const std::string& name) const;
  std::string GetViewClassName(const CViewClass* viewClass) const;
  // The status bar's object count as the idle update sets it.
  std::wstring GetObjectCountText() const;
  void OnIdleUpdateCmdUI() override;
  // The lock keys' panes show the keys' state.
  void UpdateKeyIndicators();
  void OnUpdateFrameTitle() override;
  // A command a dynamic menu offers or can offer takes that menu's prompt (the anchor's string
  // filled with the entry); every other command its own string.
  BOOL GetMessageString(UINT id, std::wstring& message) const override;

  // Runs command id on view once the current event is done (nothing when the view is gone by then).
  void PostCommandTo(CView* view, UINT id);
  void ActivateTreeView();
  // Nothing while the right-hand side shows no list.
  void ActivateListView();

  // ---- language ----
  static const wchar_t* GetLocaleSection() { return L"OEM Information"; }
  static const wchar_t* GetLocaleEntry() { return L"Default Locale ID"; }
  static LCID GetDefaultLocale() { return 1033; }
  LCID GetUILanguage() const;
  void SetUILanguage(LCID locale);
  // Applies the language stored for the machine when it is not the one shown.
  void ReloadLanguage();
  // Menus, title, dynamic menus, forms and status bar made again in the current language.
  void ReloadResources();

 protected:
  // Made once the menu is there, so a button and its menu item are one action.
  virtual void CreateToolBars();
  // Command id shows and hides bar; its menu item is checked while the bar is visible.
  void MapBarToggle(UINT id, QWidget* bar);
  // A toolbar at the top whose buttons run their commands through the frame.
  QToolBar* MakeToolBar(UINT id, const wchar_t* title, std::span<const ToolButton> buttons);
  // The language's resources for requested; current is the locale then in use. None yet: the
  // language stays as it is.
  virtual BOOL LoadLanguageResources(LCID requested, LCID& current);
  // The options sheet; TRUE when it ended with OK. None yet.
  virtual BOOL RunOptionsSheet() { return FALSE; }
  // The locale dialog; TRUE with the chosen locale when it ended with OK. None yet.
  virtual BOOL RunLanguageDialog(LCID& chosen);
  // The forms' common class, made anew after a language change; null while there are none.
  virtual const CViewClass* GetFormViewClass() const { return nullptr; }
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateStatusBar();
  // The tree pane as wide as its names need (on the first start, before the user chose a width);
  // an empty tree is fitted once its first database shows. At the default width this toolkit's
  // fonts cut the top levels' names off ("Device Para...", "Alarm Defini...") on every first start.
  void FitTreePane();
  void SaveBarState();
  void RestoreBarState();
  int PositionOfActiveView() const;
  void ActivateView(CView* view);
  CView* ViewAtPosition(int position) const;
  // A pane is open when its view is there and shown.
  bool IsPaneOpen(int position) const;

  void MapFrameCommands();
  // The insert, columns and sort menus; the columns menu first when asked.
  std::array<CDynaMenuBase*, 3> DynaMenus(bool columnsFirst) const;
  // The prompts and tooltips of the commands of a popup (a dynamic menu's, a context menu's) and
  // of the popups in it.
  void ApplyPopupMessageTexts(QMenu* popup) const;
  // The prompts of a menu that is a window of its own while it shows over this frame.
  void ShowMenuPrompts(QMenu& menu, QEvent& event);
  void MapTreeNavigation();
  void MapListStyles();
  COPCDocument* GetOPCDocument() const;
  IListViewStyle* GetListStyleView() const;
  QTreeView* GetTreeControl() const;
  bool CanNavigateTree() const;
  void OnListStyle(UINT id, int style);
  void OnMonitorView();
  void OnSelectLanguage();

  // Children of the frame: they live as long as it does.
  CMonitorSplitterWnd* m_pMonitorSplitter = nullptr;
  QSplitter* m_pMainSplitter = nullptr;
  CRightSplitterWnd* m_pRightSplitter = nullptr;
  // Counts the right-hand sides asked for; the event of the last one carries its number.
  unsigned m_rightPaneRequests = 0;
  QToolBar* m_pToolBar = nullptr;
  bool m_bCommandsDisabled = false;
  std::unique_ptr<CDMInsert> m_pInsertMenu;
  std::unique_ptr<CDMArrangeColumns> m_pColumnsMenu;
  std::unique_ptr<CDMArrangeIcons> m_pSortMenu;
  bool m_bDynaMenusBound = false;
  bool m_bListStyleReposted = false;
  // The tree pane's width was chosen by the user (in an earlier run or by the splitter); else it
  // is fitted once the tree shows its rows.
  bool m_bTreeWidthRemembered = false;
  QMetaObject::Connection m_fitOnFirstRows;
  bool m_bShown = false;
  UINT m_acceleratorTable = 0;
  std::vector<QShortcut*> m_shortcuts;
  std::map<std::string, const CViewClass*> m_viewClasses;
};
