#pragma once
// What the document needs of the user interface, as one interface that the application implements
// over its frame and framework and tests fake: message boxes, the errors dialog, the wait cursor,
// the options it reads, and the main frame's calls (its busy flag, the form view's pending edits,
// the messages it posts to the frame and its views, its dynamic menus, its first update). Without
// a main frame nothing is asked of a frame and nothing is posted.
//
// The document reaches it through one process-wide pointer (SetDocumentUIServices). Without one,
// every box answers as its default button would, nothing is shown and there is no frame, so that
// the document also runs headless.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "configurator/database/OLEDBException.h"
#include "configurator/document/MonitorConnection.h"
#include "configurator/document/ProgressDlg.h"
#include "platform/kernel/types.h"

class CDocument;
class IProgressWindow;
class CClipboardOffer;
class CMultiplyDlg;
class IClipboardData;
class COPCDocument;

// The document's modeless Find And Replace window.
class IFindReplaceWindow : public IDocumentWindow {
 public:
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // The document's current level changed.
  virtual void OnLevelChanged() = 0;
};

// The compact/repair dialog's answer. The password lives only here and in the dialog.
struct SCompactRepairChoice {
  bool connectedOffered = false;  // set by the document: a writable database is connected
  int mode = 0;                   // 0 the connected database, 1 another file
  std::string path;               // the other file
  std::string userName;
  std::string password;  // empty for a blank password
  bool backup = true;
  ~SCompactRepairChoice() { std::fill(password.begin(), password.end(), '\0'); }
};

// The options ("Settings") the document reads.
enum class EDocumentSetting {
  kDetailsView,         // the form view below the list is shown
  kListView,            // the list is shown
  kAutoApplyChanges,    // pending edits are written without asking
  kItemHashTableSize,   // buckets of the ID index and of item name maps
  kLevelHashTableSize,  // buckets of level name maps
};

// Where a posted command goes.
enum class ECommandTarget { kTreeView, kListView, kActiveView };

class IDocumentUIServices {
 public:
  // A box with text and the MB_* type; IDOK, IDYES, IDNO, IDCANCEL.
  virtual int MessageBox(const std::string& text, UINT type) = 0;
  // The errors dialog: the message, then the provider's records.
  virtual void ShowErrorsDialog(const std::string& message, const std::vector<COleDBErrorInfo>& records) = 0;
  // The questions of the caption and message strings: Yes (6), Yes to All (4), No (7), and 2 for
  // Esc; Yes (6), No (7), Never (4), Cancel (2). None (the default) answers the default button, Yes.
  virtual int AskYesToAll(UINT captionId, UINT messageId);
  virtual int AskYesNoNever(UINT captionId, UINT messageId);
  // The wait cursor; nests.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  virtual int GetSetting(EDocumentSetting setting) = 0;
  virtual void SetSetting(EDocumentSetting setting, int value) = 0;

  // Whether the program's main window is the main frame.
  virtual bool HasMainFrame() = 0;
  // Set while a progress display of a long operation dispatches messages.
  virtual bool IsFrameBusy() = 0;
  // Whether the frame shows a form view.
  virtual bool HasTagView() = 0;
  // Validates the form view's controls and writes its object through the document.
  virtual BOOL ApplyTagViewChanges() = 0;
  // The class name of the list, the upper right pane's view (empty for none).
  virtual std::string GetRightPaneViewClass() = 0;
  // Message 0x8001: show these views in the right pane (empty: none).
  virtual void PostShowRightPane(const std::string& upperClass, const std::string& lowerClass) = 0;
  // Message 0x8002: a new object became the current level.
  virtual void PostLevelSelected() = 0;
  // Posts the command to a view (the active view: the list view when none is active).
  virtual void PostCommand(UINT command, ECommandTarget target) = 0;
  // The dynamic menus of the table (empty: none).
  virtual void ResetDynaMenus(const std::string& tableName, BOOL rebuild) = 0;
  virtual void InitialUpdateFrame(CDocument* document, BOOL makeVisible) = 0;
  // Makes the tree view, or the list view, the frame's active view.
  virtual void ActivateTreeView() {}
  virtual void ActivateListView() {}
  // The frame's active view as a history entry names it: 1 the list, 2 the tree, 0 another or none.
  virtual int GetActiveViewKind() { return 0; }
  // The program's list of recently opened databases; none (the default) keeps no list.
  virtual void AddToRecentFileList(const std::string&) {}
  // A new, unconnected link to the server for the monitor; null where there is none.
  virtual std::unique_ptr<IMonitorConnection> CreateMonitorConnection() { return nullptr; }
  // The document dropped its lost monitor connection (and said so): the frame closes the
  // monitor pane without disconnecting again.
  virtual void OnMonitorLost() {}
  // The window of a progress display; none (the default) runs it unseen and never cancelled.
  virtual std::unique_ptr<IProgressWindow> CreateProgressWindow();
  // Puts the offer on the clipboard, releasing the one there before; false when it cannot.
  virtual bool SetClipboard(const std::shared_ptr<CClipboardOffer>& offer);
  // What the clipboard holds now; null when it cannot be read.
  virtual std::unique_ptr<IClipboardData> GetClipboard();
  // Lets the event loop read the confirmations of pastes and drops that reach this process's socket
  // (made by now); without one (the default) whoever polls the socket reads them.
  virtual void WatchPasteConfirmations() {}
  // The modal Multiply dialog over the values; TRUE on OK. None (the default) answers Cancel.
  virtual BOOL RunMultiplyDialog(CMultiplyDlg& dialog);
  // The modal compact/repair dialog; IDOK with the choice filled. None (the default) answers Cancel.
  virtual int RunCompactRepairDialog(SCompactRepairChoice& choice);
  // The modal connection properties of the data source, shown under the display name.
  virtual void ShowConnectionProperties(IDBInitialize*, const std::string&) {}
  // The Find And Replace window of the document; null (the default) when none can be made.
  virtual std::unique_ptr<IFindReplaceWindow> CreateFindReplaceWindow(COPCDocument&) { return nullptr; }

 protected:
  ~IDocumentUIServices() = default;
};

void SetDocumentUIServices(IDocumentUIServices* services);
IDocumentUIServices* GetDocumentUIServices();

// The calls the document makes, each answering the headless default without services.
int DocumentMessageBox(const std::string& text, UINT type);
// Shows the wait cursor while it lives.
class CDocumentWaitCursor {
 public:
  CDocumentWaitCursor();
  ~CDocumentWaitCursor();
  CDocumentWaitCursor(const CDocumentWaitCursor&) = delete;
  CDocumentWaitCursor& operator=(const CDocumentWaitCursor&) = delete;

 private:
  IDocumentUIServices* services_;
};
