/*
 * Builds a window's menu bar from item lists and turns its actions into command ids. A triggered
 * action goes to ExecuteCommand, which checks the command's state and sends it through OnCmdMsg
 * until one receiver takes it. The actions' states and texts are refreshed when a popup opens and
 * in OnIdleUpdateCmdUI. The active view leads to the document that gets commands and names the
 * title. Closing the main window asks to save first, and its destruction ends the run.
 */
#include "platform/ui/FrameWnd.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "platform/ui/View.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/Document.h"
#include "platform/ui/core/RecentFileList.h"
#include "platform/ui/core/ResourceCatalog.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }

// An action without data, such as one that opens a popup, answers 0.
UINT CommandId(const QAction* action) { return action->data().toUInt(); }

bool IsRecentFile(UINT id) { return id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST; }

// "&" shows the mnemonic in a menu text; a file name keeps its own.
// The menu's texts in the words of the resource catalog: commands by their ids, popups by their
// positions.
void TranslateMenu(const std::string& resource, const std::string& path, std::vector<CMenuItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    CMenuItem& item = items[i];
    // Positions count from 0 and include separators: a popup fourth in the bar's second menu has
    // the key "popup 1.3". Inserting an item therefore shifts the keys of the popups after it.
    const std::string position = path.empty() ? std::to_string(i) : path + "." + std::to_string(i);
    if (!item.popup.empty()) {
      TranslateResourceText(resource, "popup " + position, item.text);
      TranslateMenu(resource, position, item.popup);
    } else if (!item.IsSeparator()) {
      TranslateResourceText(resource, std::to_string(item.id), item.text);
    }
  }
}

std::wstring EscapeMnemonics(const std::wstring& text) {
  std::wstring escaped;
  for (wchar_t c : text) {
    // "R&D.txt" becomes "R&&D.txt", which the menu shows as "R&D.txt".
    if (c == L'&') escaped += L'&';
    escaped += c;
  }
  return escaped;
}

}  // namespace

CFrameWnd::CFrameWnd() {
  // The window deletes itself once a close is accepted, so it must be made with new and not be
  // used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  // The keys of every widget of the window pass here first.
  if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

CFrameWnd::~CFrameWnd() {
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->GetMainWnd() == this) {
    // Cleared first, so that nobody gets a pointer to a window being destroyed.
    app->SetMainWnd(nullptr);
    // Outside the run's loop there is nothing to end; an exit then would end every later loop
    // (a modal box's too) as soon as it starts.
    if (app->IsRunning()) QCoreApplication::exit(0);
  }
}

void CFrameWnd::LoadFrame(UINT resourceId) {
  const std::wstring strings = LoadResString(resourceId);
  // Only the first line is the title; without a line break find answers npos and the whole string
  // is taken.
  m_strTitle = strings.substr(0, strings.find(L'\n'));
  setObjectName(QString::number(resourceId));
  menuBar()->clear();
  std::vector<CMenuItem> items = LoadMenuResource(resourceId);
  TranslateMenu("MENU " + std::to_string(resourceId), {}, items);
  AddItems(nullptr, items);
  OnUpdateFrameTitle();
}

std::vector<CMenuItem> CFrameWnd::LoadMenuResource(UINT) { return {}; }

// A null menu stands for the menu bar itself, where separators are dropped. Popups are filled by
// calling this again with the new menu.
void CFrameWnd::AddItems(QMenu* menu, const std::vector<CMenuItem>& items) {
  for (const CMenuItem& item : items) {
    if (!item.popup.empty()) {
      QMenu* popup = menu != nullptr ? menu->addMenu(ToQString(item.text)) : menuBar()->addMenu(ToQString(item.text));
      QObject::connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenu(popup); });
      AddItems(popup, item.popup);
    } else if (item.IsSeparator()) {
      if (menu != nullptr) menu->addSeparator();
    } else {
      // Kept, already translated, as the text UpdateRecentFiles shows while the list is empty.
      if (item.id == ID_FILE_MRU_FILE1) m_strRecentFileText = item.text;
      AddCommand(menu, nullptr, item.id, item.text);
    }
  }
}

// The frame owns the action, which is how GetAction and the idle update find it among the frame's
// children. A null before appends to the menu.
QAction* CFrameWnd::AddCommand(QMenu* menu, QAction* before, UINT id, const std::wstring& text) {
  auto* action = new QAction(ToQString(text), this);
  action->setData(id);
  action->setObjectName(QString::number(id));
  ApplyMessageTexts(*action);
  QObject::connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
  if (menu != nullptr) {
    menu->insertAction(before, action);
  } else {
    menuBar()->addAction(action);
  }
  return action;
}

QAction* CFrameWnd::GetAction(UINT id) const {
  for (QAction* action : findChildren<QAction*>())
    if (!action->isSeparator() && action->menu() == nullptr && CommandId(action) == id) return action;
  return nullptr;
}

CView* CFrameWnd::GetActiveView() const { return m_pActiveView.data(); }

void CFrameWnd::SetActiveView(CView* view) { m_pActiveView = view; }

CDocument* CFrameWnd::GetActiveDocument() const { return m_pActiveView ? m_pActiveView->GetDocument() : nullptr; }

// The order is active view, the frame itself, document, application. The first to take the message
// ends the search, so a view can handle a command before the application sees it.
BOOL CFrameWnd::OnCmdMsg(UINT id, Call call, CCmdUI* ui) {
  if (m_pActiveView && m_pActiveView->OnCmdMsg(id, call, ui)) return TRUE;
  if (CCmdTarget::OnCmdMsg(id, call, ui)) return TRUE;
  if (CDocument* document = GetActiveDocument(); document != nullptr && document->OnCmdMsg(id, call, ui)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(id, call, ui);
}

BOOL CFrameWnd::ExecuteCommand(UINT id) {
  // The item may have been disabled since it was last updated.
  CCmdUI state(id);
  state.DoUpdate(this, TRUE);
  if (!state.m_bEnabled) return FALSE;
  return OnCmdMsg(id, Call::Execute, nullptr);
}

void CFrameWnd::UpdateMenu(QMenu* menu) {
  // Comes before the loop because it deletes and makes actions; a list read earlier would hold
  // dead pointers.
  UpdateRecentFiles(menu);
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->menu() == nullptr) UpdateAction(action);
}

void CFrameWnd::UpdateAction(QAction* action) {
  CCmdUI ui(CommandId(action));
  ui.DoUpdate(this, TRUE);
  action->setEnabled(ui.m_bEnabled != FALSE);
  // Unset means the update said nothing about a check mark, and the action keeps the one it has.
  if (ui.m_checked) {
    action->setCheckable(true);
    action->setChecked(*ui.m_checked != FALSE);
  }
  if (ui.m_text) action->setText(ToQString(*ui.m_text));
  // After the text is set, because the tooltip may be taken from it.
  ApplyMessageTexts(*action);
}

BOOL CFrameWnd::GetMessageString(UINT id, std::wstring& message) const {
  return CStringTable::Instance().Load(id, message);
}

void CFrameWnd::ApplyMessageTexts(QAction& action) const {
  std::wstring message;
  const UINT id = CommandId(&action);
  if (id == 0 || !GetMessageString(id, message)) message.clear();
  const QString text = ToQString(message);
  const qsizetype split = text.indexOf(QLatin1Char('\n'));
  // The message is the status text, a line break, then the tooltip. Without a line break split is
  // -1, and left then answers the whole text.
  action.setStatusTip(text.left(split));
  // A tooltip is a short name: the request's limit of 80 characters.
  QString tip = split >= 0 ? text.mid(split + 1).left(80) : QString();
  // Falls back to the menu text without shortcut and mnemonic: "&Open\tCtrl+O" gives "Open".
  if (tip.isEmpty()) tip = action.text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
  action.setToolTip(tip);
}

// Rebuilds the recent-file entries in their old place. The first loop finds next, the action right
// after the last of them: in Open, file 1, file 2, separator, Exit it is the separator. It stays
// null when the entries end the menu, and the new ones are then appended.
void CFrameWnd::UpdateRecentFiles(QMenu* menu) {
  QAction* first = nullptr;
  QAction* next = nullptr;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator() && action->menu() == nullptr && IsRecentFile(CommandId(action))) {
      if (first == nullptr) first = action;
      next = nullptr;
    } else if (first != nullptr && next == nullptr) {
      next = action;
    }
  }
  // A menu without such an entry is not a place for the list and stays as it is.
  if (first == nullptr) return;
  // Deleting an action also takes it out of the menu; the loop runs over a copy of the list, so
  // this does not disturb it.
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && action->menu() == nullptr && IsRecentFile(CommandId(action))) delete action;

  CWinApp* app = AfxGetApp();
  const CRecentFileList* files = app != nullptr ? app->GetRecentFileList() : nullptr;
  if (files == nullptr || files->GetSize() == 0) {
    // One entry has to remain even for an empty list, as it marks the place for the next rebuild.
    AddCommand(menu, next, ID_FILE_MRU_FILE1, m_strRecentFileText);
    return;
  }
  // Stops at the last reserved id, however long the list is.
  for (size_t i = 0; i < files->GetSize() && ID_FILE_MRU_FILE1 + i <= ID_FILE_MRU_LAST; ++i)
    AddCommand(menu, next, static_cast<UINT>(ID_FILE_MRU_FILE1 + i),
               L"&" + std::to_wstring(i + 1) + L" " + EscapeMnemonics(files->GetDisplayName(i)));
}

// Recent-file entries are only updated here, not rebuilt; that happens when their popup opens.
void CFrameWnd::OnIdleUpdateCmdUI() {
  for (QAction* action : findChildren<QAction*>())
    if (!action->isSeparator() && action->menu() == nullptr) UpdateAction(action);
  OnUpdateFrameTitle();
}

void CFrameWnd::OnUpdateFrameTitle() {
  const CDocument* document = GetActiveDocument();
  const std::wstring title = document != nullptr ? document->GetTitle() + L" - " + m_strTitle : m_strTitle;
  // Called at idle too, so the title is set only when it differs.
  if (windowTitle().toStdWString() != title) setWindowTitle(ToQString(title));
}

void CFrameWnd::OnCreateClient(CView* view) {
  // The window takes ownership of the view and deletes the central widget it had before.
  setCentralWidget(view);
  SetActiveView(view);
}

void CFrameWnd::InitialUpdateFrame() {
  // Every pane shows the document anew, not only the active one: a pane left out would go on
  // showing what the document emptied when it was opened again.
  for (QWidget* child : findChildren<QWidget*>())
    if (auto* view = dynamic_cast<CView*>(child);
        view != nullptr && view != m_pActiveView && view->GetDocument() != nullptr && view->isVisible())
      view->OnInitialUpdate();
  if (m_pActiveView) m_pActiveView->OnInitialUpdate();
  OnUpdateFrameTitle();
}

// Installed on the application, this sees the events of all windows, so it handles only keys for
// widgets of this frame and passes the rest on.
bool CFrameWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // The window system turns the menu key into a context-menu request, but not Shift+F10, the
  // keyboard's other way to ask for one.
  if (widget == nullptr || widget->window() != this ||
      key->keyCombination() != QKeyCombination(Qt::ShiftModifier, Qt::Key_F10))
    return QMainWindow::eventFilter(watched, event);
  // The menu is asked for at the text cursor, not at the mouse.
  const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent request(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), key->modifiers());
  QCoreApplication::sendEvent(widget, &request);
  // The key is used up, so the widget does not get it as well.
  return true;
}

void CFrameWnd::closeEvent(QCloseEvent* event) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->GetMainWnd() == this) {
    // A refusal keeps the window open with its documents untouched; they are closed only after
    // saving has been settled for all. Other frames close without asking.
    if (!app->SaveAllModified()) {
      event->ignore();
      return;
    }
    app->CloseAllDocuments();
  }
  event->accept();
}
