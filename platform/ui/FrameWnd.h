#pragma once
// A frame window: the main window that holds the view, the menu bar and the title
// "<document title> - <frame title>". Its menu items are QActions keyed by their command ids
// (objectName the id); a chosen item runs its command through OnCmdMsg, which routes the command
// to the active view, the frame, the active document and the application in that order. Items
// are updated through the same route before their menu opens and whenever the application is
// idle: enabled, checked and their text as the update handlers say, disabled when no target
// handles the command. Each item carries its command's status-bar prompt and tooltip, the two
// parts ("\n") of the command's message string. The File menu's recent-file entries (ids
// ID_FILE_MRU_FILE1 on) are made from the application's list each time the menu opens. Closing
// the main window lets the documents close first (or refuses when they do not let go) and ends
// the event loop. Shift+F10 asks the window's focus widget for its context menu, as the menu key
// does.

#include <QMainWindow>
#include <QPointer>
#include <string>
#include <vector>

#include "platform/ui/core/CmdTarget.h"
#include "platform/ui/core/MenuItem.h"

class CDocument;
class CView;
class QAction;
class QMenu;

class CFrameWnd : public QMainWindow, public CCmdTarget {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // The frame's title from the first part ("\n") of string resourceId, its menu from
  // LoadMenuResource, both in the words of the resource catalog.
  void LoadFrame(UINT resourceId);
  const std::wstring& GetFrameTitle() const { return m_strTitle; }

  QAction* GetAction(UINT id) const;
  CView* GetActiveView() const;
  void SetActiveView(CView* view);
  CDocument* GetActiveDocument() const;

  BOOL OnCmdMsg(UINT id, Call call, CCmdUI* ui) override;
  // Runs command id unless its update says it is disabled; TRUE when a handler ran.
  BOOL ExecuteCommand(UINT id);
  // Updates the items of menu (the recent files first).
  void UpdateMenu(QMenu* menu);
  virtual void OnIdleUpdateCmdUI();
  // The command's "prompt\ntooltip" text; FALSE when it has none.
  virtual BOOL GetMessageString(UINT id, std::wstring& message) const;
  // Gives action the prompt and tooltip of its command. Without a message string the tooltip is
  // the item's text without its mnemonic and key, never the raw menu text.
  void ApplyMessageTexts(QAction& action) const;
  virtual void OnUpdateFrameTitle();
  // Places the template's view in the window and makes it the active view.
  virtual void OnCreateClient(CView* view);
  // The document is ready: the view's initial update, then the title.
  void InitialUpdateFrame();

 protected:
  // The menu of resource id; empty when the frame has none.
  virtual std::vector<CMenuItem> LoadMenuResource(UINT resourceId);
  void closeEvent(QCloseEvent* event) override;
  // Watches the application's events (installed by the constructor).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddItems(QMenu* menu, const std::vector<CMenuItem>& items);
  QAction* AddCommand(QMenu* menu, QAction* before, UINT id, const std::wstring& text);
  void UpdateRecentFiles(QMenu* menu);
  void UpdateAction(QAction* action);

  std::wstring m_strTitle;
  std::wstring m_strRecentFileText;  // the menu's placeholder while the list is empty
  QPointer<CView> m_pActiveView;
};
