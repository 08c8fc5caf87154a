#include "configurator/ui/frame/OPCMainFrame.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QLabel>
#include <QMenu>
#include <QStatusTipEvent>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "configurator/document/OPCDocument.h"
#include "configurator/ui/frame/DMArrangeColumns.h"
#include "configurator/ui/frame/DMArrangeIcons.h"
#include "configurator/ui/frame/DMInsert.h"
#include "configurator/ui/frame/MonitorSplitterWnd.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/frame/RightSplitterWnd.h"
#include "configurator/ui/frame/ToolBarPictures.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr QEvent::Type kShowRightPane = static_cast<QEvent::Type>(QEvent::User + 0x8001);
constexpr QEvent::Type kLevelSelected = static_cast<QEvent::Type>(QEvent::User + 0x8002);
constexpr int kBarStateVersion = 1;
// The levels a plant has below the tree's top rows (port, device, folder): a fitted tree pane
// leaves room for names that deep.
constexpr int kLevelsBelowTheTop = 3;

// The widest indentation and name of the rows below parent, depth levels in.
int WidestRow(const QTreeView& tree, const QModelIndex& parent, int depth) {
  const QAbstractItemModel* model = tree.model();
  int widest = 0;
  for (int row = 0; model != nullptr && row < model->rowCount(parent); ++row) {
    const QModelIndex index = model->index(row, 0, parent);
    const int name = tree.indentation() * depth + tree.fontMetrics().horizontalAdvance(index.data().toString());
    widest = std::max({widest, name, WidestRow(tree, index, depth + 1)});
  }
  return widest;
}
const wchar_t* const kBarStateSection = L"BarState";
const wchar_t* const kBarStateEntry = L"Bars";

class ShowRightPaneEvent : public QEvent {
 public:
  ShowRightPaneEvent(const CViewClass* top, const CViewClass* bottom, unsigned request)
      : QEvent(kShowRightPane), top(top), bottom(bottom), request(request) {}
  const CViewClass* top;
  const CViewClass* bottom;
  unsigned request;
};

const COPCMainFrame::ToolButton kStandardButtons[] = {
    {ID_FILE_NEW, L"New"},
    {ID_FILE_OPEN, L"Open"},
    {ID_SEPARATOR, nullptr},
    {ID_CSV_IMPORT_ALL, L"Import All"},
    {ID_CSV_EXPORT_ALL, L"Export All"},
    {ID_SEPARATOR, nullptr},
    {ID_GO_BACK, L"Back"},
    {ID_GO_FORWARD, L"Forward"},
    {ID_GO_UP, L"Up One Level"},
    {ID_SEPARATOR, nullptr},
    {ID_EDIT_CUT, L"Cut"},
    {ID_EDIT_COPY, L"Copy"},
    {ID_EDIT_PASTE, L"Paste"},
    {ID_SEPARATOR, nullptr},
    {ID_VIEW_LARGEICON, L"Large Icons"},
    {ID_VIEW_SMALLICON, L"Small Icons"},
    {ID_VIEW_LIST, L"List"},
    {ID_VIEW_DETAILS, L"Details"},
    {ID_DIALOG_VIEW, L"Dialog view"},
    {ID_SEPARATOR, nullptr},
    {ID_GLOBAL_REFRESH, L"Global Refresh"},
    {ID_SEPARATOR, nullptr},
    {ID_MONITOR_VIEW, L"Monitor view"},
    {ID_SEPARATOR, nullptr},
    {ID_APP_ABOUT, L"About"},
};

// The panes of the lock keys: each shows its text while the key's lock is on.
constexpr struct {
  UINT id;
  int key;
  const wchar_t* text;
} kKeyIndicators[] = {{ID_INDICATOR_CAPS, VK_CAPITAL, L"CAP"}, {ID_INDICATOR_NUM, VK_NUMLOCK, L"NUM"},
                      {ID_INDICATOR_SCRL, VK_SCROLL, L"SCRL"}};

const wchar_t* IndicatorText(UINT id) {
  for (const auto& indicator : kKeyIndicators)
    if (indicator.id == id) return indicator.text;
  return L"";
}

}  // namespace

DWORD GetComCtlVersion() { return 6u << 16; }

BOOL IsComCtl6OrLater() { return GetComCtlVersion() > 0x5FFFF ? TRUE : FALSE; }

COPCMainFrame::COPCMainFrame() {
  const CPositionOpt& position = GetPositionOpt();
  setGeometry(position.XPos, position.YPos, position.XSize, position.YSize);
  CreateStatusBar();

  // With one pane open there is no other to go to.
  const auto paneUpdate = [this](CCmdUI& ui) {
    const int from = PositionOfActiveView();
    bool other = false;
    for (int position = 0; position < 4 && from >= 0; ++position)
      other = other || (position != from && IsPaneOpen(position));
    ui.Enable(other);
  };
  MapCommand(ID_NEXT_PANE, [this] { ActivateNextPane(PositionOfActiveView(), false); });
  MapUpdate(ID_NEXT_PANE, paneUpdate);
  MapCommand(ID_PREV_PANE, [this] { ActivateNextPane(PositionOfActiveView(), true); });
  MapUpdate(ID_PREV_PANE, paneUpdate);
  MapFrameCommands();
  // A pane the user clicks or tabs into becomes the active one, so that the pane commands and the
  // routing start from where the keys are.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || now->window() != this) return;
    for (int position = 0; position < 4; ++position)
      if (CView* view = ViewAtPosition(position); view != nullptr && (view == now || view->isAncestorOf(now))) {
        if (GetActiveView() != view) SetActiveView(view);
        return;
      }
  });
}

bool COPCMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // A changed language setting is announced to the application as a locale change. Handled
  // before the application passes it on to its windows, as a reload replaces some of them.
  if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) ReloadLanguage();
  if (auto* menu = qobject_cast<QMenu*>(watched); menu != nullptr) ShowMenuPrompts(*menu, *event);
  return CFrameWnd::eventFilter(watched, event);
}

void COPCMainFrame::ShowMenuPrompts(QMenu& menu, QEvent& event) {
  // A context menu is a window of its own, which a prompt does not leave: the frame shows the
  // prompts of a menu that opens over it.
  static constexpr char kOverFrame[] = "promptsOnFrame";
  switch (event.type()) {
    case QEvent::Show: {
      // Over a menu: one that opened from a menu of the frame (a popup is no active window of its
      // own on every platform).
      const QWidget* active = QApplication::activeWindow();
      if (!menu.isWindow() || (active != this && qobject_cast<const QMenu*>(active) == nullptr)) return;
      menu.setProperty(kOverFrame, true);
      ApplyPopupMessageTexts(&menu);
      break;
    }
    case QEvent::StatusTip:
      if (menu.property(kOverFrame).toBool()) statusBar()->showMessage(static_cast<QStatusTipEvent&>(event).tip());
      break;
    case QEvent::Hide:
      if (!menu.property(kOverFrame).toBool()) return;
      menu.setProperty(kOverFrame, false);
      statusBar()->clearMessage();
      break;
    default:
      break;
  }
}

COPCMainFrame::~COPCMainFrame() {
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  SaveWindowPlacement();
  SaveBarState();
}

void COPCMainFrame::CreateToolBars() {
  m_pToolBar = MakeToolBar(AFX_IDW_TOOLBAR, L"Standard Buttons", kStandardButtons);
  MapBarToggle(ID_VIEW_TOOLBAR, m_pToolBar);
  MapBarToggle(ID_VIEW_STATUS_BAR, statusBar());
}

void COPCMainFrame::MapBarToggle(UINT id, QWidget* bar) {
  MapCommand(id, [bar] { bar->setVisible(bar->isHidden()); });
  MapUpdate(id, [bar](CCmdUI& ui) { ui.SetCheck(bar->isHidden() ? 0 : 1); });
}

QToolBar* COPCMainFrame::MakeToolBar(UINT id, const wchar_t* title, std::span<const ToolButton> buttons) {
  auto* bar = new QToolBar(QString::fromWCharArray(title), this);
  bar->setObjectName(QString::number(id));
  // Pictures at the size of the buttons the bars were designed with, so that both bars fit a
  // 1024 pixel wide screen side by side.
  bar->setIconSize(QSize(16, 16));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const ToolButton& button : buttons) {
    if (button.id == ID_SEPARATOR) {
      bar->addSeparator();
      continue;
    }
    const UINT command = button.id;
    QAction* action = GetAction(command);
    if (action == nullptr) {
      action = new QAction(QString::fromWCharArray(button.text), bar);
      action->setData(command);
      action->setObjectName(QString::number(command));
      connect(action, &QAction::triggered, this, [this, command] { ExecuteCommand(command); });
    }
    action->setIconText(QString::fromWCharArray(button.text));
    action->setIcon(ToolBarPicture(command, *style()));
    action->setIconVisibleInMenu(false);
    ApplyMessageTexts(*action);
    bar->addAction(action);
  }
  addToolBar(Qt::TopToolBarArea, bar);
  return bar;
}

void COPCMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QString::number(AFX_IDW_STATUS_BAR));
  for (UINT id : GetIndicatorIds()) {
    // The separator is the message area the status bar has of itself.
    if (id == ID_SEPARATOR) continue;
    auto* pane = new QLabel(QString::fromWCharArray(IndicatorText(id)), bar);
    pane->setObjectName(QString::number(id));
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    // The object count's pane is as wide as its string, its longest text; a key's pane as its name,
    // which it shows while the key's lock is on.
    if (id == ID_INDICATOR_OBJECTS)
      pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromStdWString(LoadResString(id))));
    else
      pane->setMinimumWidth(pane->sizeHint().width());
    bar->addPermanentWidget(pane);
  }
  UpdateKeyIndicators();
}

void COPCMainFrame::UpdateKeyIndicators() {
  for (const auto& indicator : kKeyIndicators)
    if (QLabel* pane = GetIndicatorPane(indicator.id); pane != nullptr) {
      const QString text = (GetKeyState(indicator.key) & 1) != 0 ? QString::fromWCharArray(indicator.text) : QString();
      if (pane->text() != text) pane->setText(text);
    }
}

QLabel* COPCMainFrame::GetIndicatorPane(UINT id) const {
  return statusBar()->findChild<QLabel*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void COPCMainFrame::OnCreateClient(CView* treeView) {
  m_pMonitorSplitter = new CMonitorSplitterWnd(this);
  m_pMonitorSplitter->setObjectName(QString::number(AFX_IDW_PANE_FIRST));
  m_pMainSplitter = new QSplitter(Qt::Horizontal, m_pMonitorSplitter);
  m_pMainSplitter->setChildrenCollapsible(false);
  m_pMonitorSplitter->addWidget(m_pMainSplitter);
  treeView->setMinimumSize(10, 10);
  m_pMainSplitter->addWidget(treeView);
  m_pRightSplitter = new CRightSplitterWnd(m_pMainSplitter);
  m_pMainSplitter->addWidget(m_pRightSplitter);
  setCentralWidget(m_pMonitorSplitter);
  SetActiveView(treeView);
  m_pRightSplitter->CreateWithInitialView(GetListViewClass());

  // The tree keeps its width when the window grows or shrinks; the right-hand side takes the rest.
  m_pMainSplitter->setStretchFactor(0, 0);
  m_pMainSplitter->setStretchFactor(1, 1);
  const LONG treeWidth = GetPositionOpt().SpltXSize;
  m_bTreeWidthRemembered = treeWidth != GetPositionOpt().SpltXSizeDefault;
  m_pMainSplitter->setSizes({static_cast<int>(treeWidth), std::max(width() - static_cast<int>(treeWidth), 10)});
  connect(m_pMainSplitter, &QSplitter::splitterMoved, this, [this](int pos, int) {
    GetPositionOpt().SpltXSize = pos;
    m_bTreeWidthRemembered = true;
  });
  CreateToolBars();
  RestoreBarState();
}

CView* COPCMainFrame::GetTreeView() const {
  return m_pMainSplitter ? dynamic_cast<CView*>(m_pMainSplitter->widget(0)) : nullptr;
}

CView* COPCMainFrame::GetListView() const {
  if (!m_pRightSplitter) return nullptr;
  const CViewClass* list = GetListViewClass();
  for (int row = 0; row < m_pRightSplitter->GetRowCount(); ++row)
    if (list->isKindOf(m_pRightSplitter->GetPane(row))) return m_pRightSplitter->GetPane(row);
  return nullptr;
}

CView* COPCMainFrame::GetMonitorView() const {
  return m_pMonitorSplitter ? m_pMonitorSplitter->GetMonitorView() : nullptr;
}

void COPCMainFrame::ShowRightPaneViews(const CViewClass* top, const CViewClass* bottom) {
  if (!m_pRightSplitter) return;
  if (top == nullptr) std::swap(top, bottom);
  if (top == nullptr) return;
  CRightSplitterWnd& right = *m_pRightSplitter;
  if (bottom == nullptr) {
    if (right.GetRowCount() == 2) {
      if (top->isKindOf(right.GetPane(0))) {
        right.DeleteRow(1);
        return;
      }
      right.DeleteRow(0);
    }
    right.ShowView(top, 0, 0);
    return;
  }
  if (right.GetRowCount() == 1) {
    const CView* upper = right.GetPane(0);
    const int remembered = static_cast<int>(GetPositionOpt().RghtSpltYSize);
    int height = remembered;
    if (upper->height() - GetMinLowerPaneHeight() < remembered || upper->minimumHeight() > remembered)
      height = GetMinLowerPaneHeight();
    right.SplitRowWithView(height, bottom);
  } else {
    right.ShowView(bottom, 1, 0);
  }
  right.ShowView(top, 0, 0);
}

void COPCMainFrame::PostShowRightPane(const CViewClass* top, const CViewClass* bottom) {
  QCoreApplication::postEvent(this, new ShowRightPaneEvent(top, bottom, ++m_rightPaneRequests));
}

void COPCMainFrame::PostLevelSelected() { QCoreApplication::postEvent(this, new QEvent(kLevelSelected)); }

bool COPCMainFrame::event(QEvent* event) {
  if (event->type() == kShowRightPane) {
    const auto* show = static_cast<ShowRightPaneEvent*>(event);
    // One outrun by a later request is stale: the views read again post the tree's top and then the
    // user's level, and arranging the top's panes under the level would close its form pane as if
    // the user had, turning the forms off.
    if (show->request != m_rightPaneRequests) return true;
    ShowRightPaneViews(show->top, show->bottom);
    if (!PumpPendingMessages(false)) return true;
    if (auto* document = dynamic_cast<COPCDocument*>(GetActiveDocument()); document != nullptr)
      document->UpdateAllViews(nullptr, COPCDocument::kHintCurrentItemChanged, document->GetCurrentItem());
    return true;
  }
  if (event->type() == kLevelSelected) {
    if (CView* form = GetDialogView(); form != nullptr) ActivateView(form);
    return true;
  }
  return CFrameWnd::event(event);
}

CView* COPCMainFrame::GetDialogView() const {
  if (!m_pRightSplitter) return nullptr;
  const CViewClass* list = GetListViewClass();
  for (int row = 0; row < m_pRightSplitter->GetRowCount(); ++row)
    if (!list->isKindOf(m_pRightSplitter->GetPane(row))) return m_pRightSplitter->GetPane(row);
  return nullptr;
}

void COPCMainFrame::ActivateView(CView* view) {
  // The list is made before the document is opened, and only the tree is given it then.
  if (view->GetDocument() == nullptr)
    if (CDocument* document = GetActiveDocument(); document != nullptr) view->SetDocument(document);
  SetActiveView(view);
  // A pane that takes no keys itself (the tree's, the list's, the monitor's frame around its
  // control) hands the focus to the first control inside it that does, so that F6 leaves the keys
  // where the user can work with them.
  QWidget* target = view;
  if (view->focusPolicy() == Qt::NoFocus)
    for (QWidget* next = view->nextInFocusChain(); next != view && view->isAncestorOf(next); next = next->nextInFocusChain())
      if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0) {
        target = next;
        break;
      }
  target->setFocus(Qt::OtherFocusReason);
}

void COPCMainFrame::ShowMonitorPane() {
  if (!m_pMonitorSplitter || m_pMonitorSplitter->GetRowCount() == 2) return;
  const QWidget* upper = m_pMonitorSplitter->widget(0);
  const int remembered = static_cast<int>(GetPositionOpt().SpltYSize);
  int height = remembered;
  // A row is never lower than the splitter's least pane (10): an unset height (0) gives the
  // monitor its least height instead of squeezing the views above to nothing.
  const int minimum = std::max(upper->minimumHeight(), 10);
  if (upper->height() - GetMinMonitorHeight() < remembered || minimum > remembered)
    height = upper->height() - GetMinMonitorHeight();
  m_pMonitorSplitter->SplitRow(height, GetMonitorViewClass());
}

void COPCMainFrame::HideMonitorPane() {
  if (!m_pMonitorSplitter || m_pMonitorSplitter->GetRowCount() != 2) return;
  if (GetActiveView() == m_pMonitorSplitter->GetMonitorView() && GetTreeView() != nullptr) ActivateView(GetTreeView());
  m_pMonitorSplitter->DeleteRow(1);
}

CView* COPCMainFrame::ViewAtPosition(int position) const {
  switch (position) {
    case 0:
      return GetTreeView();
    case 1:
    case 2:
      return m_pRightSplitter ? m_pRightSplitter->GetPane(position - 1) : nullptr;
    default:
      return GetMonitorView();
  }
}

bool COPCMainFrame::IsPaneOpen(int position) const {
  const CView* view = ViewAtPosition(position);
  return view != nullptr && view->isVisible();
}

int COPCMainFrame::PositionOfActiveView() const {
  const CView* active = GetActiveView();
  if (active == nullptr) return -1;
  for (int position = 0; position < 4; ++position)
    if (ViewAtPosition(position) == active) return position;
  return -1;
}

void COPCMainFrame::ActivateNextPane(int from, bool previous) {
  if (from < 0) return;
  int position = from;
  // Four steps reach every position; a closed one is passed over.
  for (int step = 0; step < 4; ++step) {
    position = previous ? (position + 3) % 4 : (position + 1) % 4;
    if (IsPaneOpen(position)) {
      CView* view = ViewAtPosition(position);
      ActivateView(view);
      return;
    }
  }
}

bool COPCMainFrame::PumpPendingMessages(bool disableCommands) {
  const bool wasDisabled = m_bCommandsDisabled;
  if (disableCommands) m_bCommandsDisabled = true;
  const QPointer<COPCMainFrame> alive(this);
  QCoreApplication::processEvents();
  if (alive.isNull()) return false;
  // Put back rather than cleared: a pump inside another one's events leaves the outer one's
  // commands off.
  m_bCommandsDisabled = wasDisabled;
  return true;
}

void COPCMainFrame::moveEvent(QMoveEvent* event) {
  CFrameWnd::moveEvent(event);
  if (isMinimized() || isMaximized()) return;
  CPositionOpt& position = GetPositionOpt();
  position.XPos = geometry().x();
  position.YPos = geometry().y();
}

void COPCMainFrame::resizeEvent(QResizeEvent* event) {
  CFrameWnd::resizeEvent(event);
  if (isMinimized() || isMaximized()) return;
  CPositionOpt& position = GetPositionOpt();
  position.XSize = width();
  position.YSize = height();
}

void COPCMainFrame::showEvent(QShowEvent* event) {
  CFrameWnd::showEvent(event);
  if (m_bShown) return;
  m_bShown = true;
  // After what the opening of the database posted: the tree holds its top rows then.
  if (!m_bTreeWidthRemembered) QMetaObject::invokeMethod(this, [this] { FitTreePane(); }, Qt::QueuedConnection);
}

void COPCMainFrame::FitTreePane() {
  const QTreeView* tree = GetTreeControl();
  if (tree == nullptr || tree->model() == nullptr || m_pMainSplitter == nullptr || m_bTreeWidthRemembered) return;
  disconnect(m_fitOnFirstRows);
  if (tree->model()->rowCount() == 0) {
    // Started without a database: the names come with the first one opened or made.
    m_fitOnFirstRows = connect(tree->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
      if (!parent.isValid()) QMetaObject::invokeMethod(this, [this] { FitTreePane(); }, Qt::QueuedConnection);
    });
    return;
  }
  const QStyle* style = tree->style();
  const int depth = tree->rootIsDecorated() ? 1 : 0;
  const int wanted = WidestRow(*tree, QModelIndex(), depth) + tree->indentation() * kLevelsBelowTheTop +
                     tree->iconSize().width() + 4 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) +
                     2 * tree->frameWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
  // Never narrower than the default, and the list keeps most of the window.
  const int least = static_cast<int>(GetPositionOpt().SpltXSizeDefault);
  const int width = std::max(least, std::min(wanted, m_pMainSplitter->width() * 2 / 5));
  m_pMainSplitter->setSizes({width, std::max(m_pMainSplitter->width() - width - m_pMainSplitter->handleWidth(), 10)});
}

void COPCMainFrame::changeEvent(QEvent* event) {
  CFrameWnd::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  CPositionOpt& position = GetPositionOpt();
  position.Maximized = isMaximized() ? 1 : 0;
  position.Minimized = isMinimized() ? 1 : 0;
}

void COPCMainFrame::SaveWindowPlacement() {
  CPositionOpt& position = GetPositionOpt();
  const QRect normal = isMinimized() || isMaximized() ? normalGeometry() : geometry();
  if (normal.isValid()) {
    position.XPos = normal.x();
    position.YPos = normal.y();
    position.XSize = normal.width();
    position.YSize = normal.height();
  }
  position.Minimized = isMinimized() ? 1 : 0;
  position.Maximized = isMaximized() ? 1 : 0;
}

void COPCMainFrame::SaveBarState() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  const QByteArray state = saveState(kBarStateVersion).toBase64();
  app->WriteProfileString(kBarStateSection, kBarStateEntry, QString::fromLatin1(state).toStdWString().c_str());
}

void COPCMainFrame::RestoreBarState() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  const std::wstring stored = app->GetProfileString(kBarStateSection, kBarStateEntry);
  if (!stored.empty())
    restoreState(QByteArray::fromBase64(QString::fromStdWString(stored).toLatin1()), kBarStateVersion);
}

std::vector<UINT> COPCMainFrame::GetIndicatorIds() const {
  return {ID_SEPARATOR, ID_INDICATOR_OBJECTS, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
}
