// The main window's command layer: its own commands and their update rules, the key tables, the
// dynamic menus' routing to the document, the object count, the title and the language.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

#include "configurator/document/OPCDocument.h"
#include "configurator/document/TagLevel.h"
#include "configurator/ui/frame/AcceleratorTable.h"
#include "configurator/ui/frame/DMArrangeColumns.h"
#include "configurator/ui/frame/DMArrangeIcons.h"
#include "configurator/ui/frame/DMInsert.h"
#include "configurator/ui/frame/ListViewStyle.h"
#include "configurator/ui/app/MachineRegistry.h"
#include "configurator/ui/frame/MonitorSplitterWnd.h"
#include "configurator/ui/frame/OPCMainFrame.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/frame/RightSplitterWnd.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/app/resource.h"
#include "platform/kernel/text.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/MessageBox.h"
#include "platform/ui/core/StringTable.h"
#include "platform/ui/core/framework.h"

namespace {

constexpr UINT kHintResourcesReloaded = 8;
constexpr UINT kHintOptionsChanged = 15;
constexpr UINT kLanguageChangeQuestion = 50241;
constexpr UINT kObjectsText = 50237;
constexpr UINT kObjectsSelectedText = 50238;

std::wstring FormatCount(UINT stringId, int count) {
  std::wstring text = LoadResString(stringId);
  if (const size_t at = text.find(L"%1"); at != std::wstring::npos) text.replace(at, 2, std::to_wstring(count));
  return text;
}

void SendKey(QWidget* target, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

}  // namespace

void COPCMainFrame::MapFrameCommands() {
  SetAcceleratorTable(CAcceleratorTable::kFrame);
  m_pInsertMenu = std::make_unique<CDMInsert>();
  m_pColumnsMenu = std::make_unique<CDMArrangeColumns>();
  m_pSortMenu = std::make_unique<CDMArrangeIcons>();

  // New and Open make or open the database of the document; without one they stay the application's.
  MapCommand(ID_FILE_NEW, [this] {
    if (COPCDocument* document = GetOPCDocument(); document != nullptr) {
      document->OnFileNew();
    } else if (CWinApp* app = AfxGetApp(); app != nullptr) {
      app->OnCmdMsg(ID_FILE_NEW, Call::Execute, nullptr);
    }
  });
  MapCommand(ID_FILE_OPEN, [this] {
    if (COPCDocument* document = GetOPCDocument(); document != nullptr) {
      document->OnFileOpen();
    } else if (CWinApp* app = AfxGetApp(); app != nullptr) {
      app->OnCmdMsg(ID_FILE_OPEN, Call::Execute, nullptr);
    }
  });

  MapCommand(ID_TOOLS_OPTIONS, [this] {
    if (!RunOptionsSheet()) return;
    if (COPCDocument* document = GetOPCDocument(); document != nullptr)
      document->UpdateAllViews(nullptr, kHintOptionsChanged, nullptr);
  });
  MapUpdate(ID_TOOLS_OPTIONS, [](CCmdUI& ui) { ui.Enable(TRUE); });
  MapCommand(ID_VIEW_SELECT_LANGUAGE, [this] { OnSelectLanguage(); });
  MapUpdate(ID_VIEW_SELECT_LANGUAGE, [this](CCmdUI& ui) {
    const COPCDocument* document = GetOPCDocument();
    ui.Enable(document != nullptr && !document->IsModified());
  });
  MapCommand(ID_MONITOR_VIEW, [this] { OnMonitorView(); });
  MapUpdate(ID_MONITOR_VIEW, [this](CCmdUI& ui) {
    COPCDocument* document = GetOPCDocument();
    ui.Enable(document != nullptr && document->IsConnected());
    ui.SetCheck(GetMonitorView() != nullptr ? 1 : 0);
  });

  // Select All and Invert Selection belong to the list, whichever view is active.
  for (const UINT id : {ID_EDIT_SELECT_ALL, ID_EDIT_INVERT_SELECTION}) {
    MapCommand(id, [this, id] {
      if (CView* list = GetListView(); list != nullptr) list->OnCmdMsg(id, Call::Execute, nullptr);
    });
    MapUpdate(id, [this, id](CCmdUI& ui) {
      const CView* list = GetListView();
      const IListViewStyle* style = GetListStyleView();
      if (list == nullptr || style == nullptr || !list->isVisible()) {
        ui.Enable(FALSE);
        return;
      }
      ui.Enable((id == ID_EDIT_SELECT_ALL ? style->GetItemCount() : style->GetSelectedCount()) > 0);
    });
  }

  // The editing commands act on the tree once the current event is done.
  for (const UINT id : {ID_EDIT_DELETE, ID_EDIT_MULTIPLY, ID_EDIT_RENAME, ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE})
    MapCommand(id, [this, id] {
      if (CView* tree = GetTreeView(); tree != nullptr) PostCommandTo(tree, id);
    });
  MapUpdate(ID_EDIT_DELETE, [this](CCmdUI& ui) {
    COPCDocument* document = GetOPCDocument();
    ui.Enable(document != nullptr && !document->IsItemReadOnly(document->GetCurrentItem()));
  });
  MapUpdate(ID_EDIT_MULTIPLY, [this](CCmdUI& ui) {
    COPCDocument* document = GetOPCDocument();
    CTagItem* current = document != nullptr ? document->GetCurrentItem() : nullptr;
    ui.Enable(document != nullptr && !document->IsItemReadOnly(current) && document->CanMultiply(current));
  });
  MapUpdate(ID_EDIT_RENAME, [this](CCmdUI& ui) {
    COPCDocument* document = GetOPCDocument();
    ui.Enable(document != nullptr && document->CanModifyItem(document->GetCurrentItem()));
  });
  for (const UINT id : {ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE})
    MapUpdate(id, [this](CCmdUI& ui) { ui.Enable(GetOPCDocument() != nullptr); });
  MapCommand(ID_EDIT_DELETE_KEY, [this] {
    QMetaObject::invokeMethod(this, [this] { ExecuteCommand(ID_EDIT_DELETE); }, Qt::QueuedConnection);
  });
  // The key is offered exactly where the Delete it stands for is.
  MapUpdate(ID_EDIT_DELETE_KEY, [this](CCmdUI& ui) {
    CCmdUI remove(ID_EDIT_DELETE);
    remove.DoUpdate(this, TRUE);
    ui.Enable(remove.m_bEnabled);
  });

  MapTreeNavigation();
  MapListStyles();
}

void COPCMainFrame::PostCommandTo(CView* view, UINT id) {
  // Dropped with the view when it goes first.
  QMetaObject::invokeMethod(view, [view, id] { view->OnCmdMsg(id, Call::Execute, nullptr); }, Qt::QueuedConnection);
}

void COPCMainFrame::ActivateTreeView() {
  if (CView* tree = GetTreeView(); tree != nullptr) ActivateView(tree);
}

void COPCMainFrame::ActivateListView() {
  if (CView* list = GetListView(); list != nullptr) ActivateView(list);
}

COPCDocument* COPCMainFrame::GetOPCDocument() const { return dynamic_cast<COPCDocument*>(GetActiveDocument()); }

IListViewStyle* COPCMainFrame::GetListStyleView() const { return dynamic_cast<IListViewStyle*>(GetListView()); }

QTreeView* COPCMainFrame::GetTreeControl() const {
  CView* tree = GetTreeView();
  if (tree == nullptr) return nullptr;
  return tree->findChild<QTreeView*>();
}

bool COPCMainFrame::CanNavigateTree() const {
  const COPCDocument* document = GetOPCDocument();
  const QTreeView* tree = GetTreeControl();
  return document != nullptr && document->GetRoot() != nullptr && tree != nullptr && tree->model() != nullptr &&
         tree->currentIndex().isValid();
}

void COPCMainFrame::MapTreeNavigation() {
  struct Step {
    UINT id;
    QModelIndex (*target)(const QTreeView& tree, const QModelIndex& from);
  };
  static const Step kSteps[] = {
      {ID_GO_NEXT_ITEM, [](const QTreeView& tree, const QModelIndex& from) { return tree.indexBelow(from); }},
      {ID_GO_PREVIOUS_ITEM, [](const QTreeView& tree, const QModelIndex& from) { return tree.indexAbove(from); }},
      {ID_GO_UP, [](const QTreeView&, const QModelIndex& from) { return from.parent(); }},
  };
  for (const Step& step : kSteps) {
    const auto target = step.target;
    MapCommand(step.id, [this, target] {
      if (!CanNavigateTree()) return;
      QTreeView* tree = GetTreeControl();
      if (const QModelIndex next = target(*tree, tree->currentIndex()); next.isValid()) tree->setCurrentIndex(next);
    });
    MapUpdate(step.id, [this, target](CCmdUI& ui) {
      ui.Enable(CanNavigateTree() && target(*GetTreeControl(), GetTreeControl()->currentIndex()).isValid());
    });
  }

  // The keys the tree is sent. Enabled whenever the tree holds more than one object, Home on the
  // first row or Expand on an object without children would be enabled commands that do nothing:
  // each is offered only where its key moves or opens something.
  struct KeyStep {
    UINT id;
    Qt::Key key;
    bool (*leads)(const QTreeView& tree, const QModelIndex& from);
  };
  const auto above = [](const QTreeView& tree, const QModelIndex& from) { return tree.indexAbove(from).isValid(); };
  const auto below = [](const QTreeView& tree, const QModelIndex& from) { return tree.indexBelow(from).isValid(); };
  static const KeyStep kKeys[] = {
      {ID_GO_PAGE_UP, Qt::Key_PageUp, above},
      {ID_GO_PAGE_DOWN, Qt::Key_PageDown, below},
      {ID_GO_HOME, Qt::Key_Home, above},
      {ID_GO_END, Qt::Key_End, below},
      {ID_GO_EXPAND, Qt::Key_Right,
       [](const QTreeView& tree, const QModelIndex& from) { return tree.model()->hasChildren(from); }},
      {ID_GO_COLLAPSE, Qt::Key_Left,
       [](const QTreeView& tree, const QModelIndex& from) { return tree.isExpanded(from) || from.parent().isValid(); }},
  };
  for (const KeyStep& step : kKeys) {
    const Qt::Key key = step.key;
    const auto leads = step.leads;
    MapCommand(step.id, [this, key] {
      if (CanNavigateTree()) SendKey(GetTreeControl(), key);
    });
    MapUpdate(step.id, [this, leads](CCmdUI& ui) {
      ui.Enable(CanNavigateTree() && leads(*GetTreeControl(), GetTreeControl()->currentIndex()));
    });
  }
}

void COPCMainFrame::MapListStyles() {
  struct Style {
    UINT id;
    int style;
  };
  static const Style kStyles[] = {
      {ID_VIEW_SMALLICON, IListViewStyle::kSmallIcon},
      {ID_VIEW_LARGEICON, IListViewStyle::kIcon},
      {ID_VIEW_LIST, IListViewStyle::kList},
      {ID_VIEW_DETAILS, IListViewStyle::kReport},
  };
  for (const Style& entry : kStyles) {
    const UINT id = entry.id;
    const int style = entry.style;
    MapCommand(id, [this, id, style] { OnListStyle(id, style); });
    MapUpdate(id, [this, style](CCmdUI& ui) {
      const IListViewStyle* list = GetListStyleView();
      if (list == nullptr) {
        COPCDocument* document = GetOPCDocument();
        ui.Enable(document != nullptr && document->HasDialogView());
        ui.SetRadio(FALSE);
        return;
      }
      ui.Enable(TRUE);
      ui.SetRadio(list->GetListStyle() == style);
    });
  }
}

void COPCMainFrame::OnListStyle(UINT id, int style) {
  CSettingsOpt& settings = GetSettingsOpt();
  COPCDocument* document = GetOPCDocument();
  if (IListViewStyle* list = GetListStyleView(); list != nullptr) {
    const int previous = list->GetListStyle();
    list->SetListStyle(style);
    if (list->GetListStyle() != previous) settings.ListViewStyle = static_cast<DWORD>(list->GetListStyle());
    // Choosing the style shown again takes the list away, so that a form has the whole side.
    settings.ListView = previous == style && !m_bListStyleReposted ? 0 : 1;
    if (document != nullptr) document->UpdateRightPane();
    m_bListStyleReposted = false;
    return;
  }
  settings.ListView = 1;
  if (document != nullptr) document->UpdateRightPane();
  // Applied again once the list is back: after the panes the document has just asked for. Without
  // a list by then there is nothing to apply it to.
  m_bListStyleReposted = true;
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        if (GetListStyleView() != nullptr) ExecuteCommand(id);
        m_bListStyleReposted = false;
      },
      Qt::QueuedConnection);
}

void COPCMainFrame::OnMonitorView() {
  if (GetMonitorView() != nullptr) {
    HideMonitorPane();
    CloseMonitor(GetOPCDocument());
  } else if (OpenMonitor(GetOPCDocument())) {
    ShowMonitorPane();
  }
}

BOOL COPCMainFrame::OpenMonitor(COPCDocument* document) {
  return document != nullptr && document->MakeActive() && document->ConnectMonitor() ? TRUE : FALSE;
}

void COPCMainFrame::CloseMonitor(COPCDocument* document) {
  if (document != nullptr) document->DisconnectMonitor();
}

void COPCMainFrame::OnMonitorLost() {
  QMetaObject::invokeMethod(this, [this] { HideMonitorPane(); }, Qt::QueuedConnection);
}

// ---- keys ----

UINT COPCMainFrame::SetAcceleratorTable(UINT id) {
  const std::vector<SAccelerator> keys = CAcceleratorTable::Load(id);
  if (keys.empty()) return 0;
  for (QShortcut* shortcut : m_shortcuts) delete shortcut;
  m_shortcuts.clear();
  for (const SAccelerator& key : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key.key), this);
    shortcut->setContext(Qt::WindowShortcut);
    const UINT command = key.command;
    connect(shortcut, &QShortcut::activated, this, [this, command] { ExecuteCommand(command); });
    m_shortcuts.push_back(shortcut);
  }
  const UINT previous = m_acceleratorTable;
  m_acceleratorTable = id;
  return previous;
}

// ---- dynamic menus ----

std::array<CDynaMenuBase*, 3> COPCMainFrame::DynaMenus(bool columnsFirst) const {
  if (columnsFirst) return {m_pColumnsMenu.get(), m_pSortMenu.get(), m_pInsertMenu.get()};
  return {m_pInsertMenu.get(), m_pColumnsMenu.get(), m_pSortMenu.get()};
}

void COPCMainFrame::InitDynaMenus() {
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr) return;
  CListViewColDefinition& columns = document->GetColumnDefinitions();
  m_pInsertMenu->SetSchema(&document->GetDBAccess().GetSchema());
  m_pColumnsMenu->SetColumnDefinitions(&columns);
  m_pSortMenu->SetColumnDefinitions(&columns);
  for (CDynaMenuBase* menu : DynaMenus(false)) {
    if (!menu->IsAttached()) {
      menu->CreatePopup();
      for (QAction* top : menuBar()->actions())
        if (top->menu() != nullptr && menu->Attach(top->menu())) break;
      QMenu* popup = menu->GetPopup();
      connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenu(popup); });
      connect(popup, &QMenu::triggered, this, [this](QAction* action) { ExecuteCommand(action->data().toUInt()); });
      // The popup is no child of the frame: its prompts are shown here.
      connect(popup, &QMenu::hovered, this, [this](QAction* action) { statusBar()->showMessage(action->statusTip()); });
    }
    menu->Build();
    ApplyPopupMessageTexts(menu->GetPopup());
  }
  // The kinds the toolbar's and the keys' commands make have their prompts from here on, before
  // the first object is chosen.
  m_pInsertMenu->RegisterKnownIds();
  for (QToolBar* bar : findChildren<QToolBar*>())
    for (QAction* action : bar->actions()) ApplyMessageTexts(*action);
  m_bDynaMenusBound = true;
}

BOOL COPCMainFrame::GetMessageString(UINT id, std::wstring& message) const {
  // An entry a dynamic menu offers, or a kind it can offer: that menu's prompt.
  CDynaMenuBase* menu = CDynaMenuBase::FindEntryMenu(id);
  if (menu == nullptr) menu = CDynaMenuBase::FindKnownIdMenu(id);
  std::string prompt;
  if (menu != nullptr && menu->GetItemPrompt(id, prompt)) {
    message = platform::text::ToWide(prompt);
    return TRUE;
  }
  return CFrameWnd::GetMessageString(id, message);
}

void COPCMainFrame::ApplyPopupMessageTexts(QMenu* popup) const {
  if (popup == nullptr) return;
  for (QAction* action : popup->actions()) {
    if (action->menu() != nullptr) {
      ApplyPopupMessageTexts(action->menu());
    } else if (!action->isSeparator()) {
      ApplyMessageTexts(*action);
    }
  }
}

void COPCMainFrame::ResetDynaMenus(const std::string& tableName, BOOL rebuild) {
  if (!m_bDynaMenusBound) InitDynaMenus();
  for (CDynaMenuBase* menu : DynaMenus(true))
    menu->SetTableName(tableName.c_str());
  if (!rebuild) return;
  for (CDynaMenuBase* menu : DynaMenus(true)) {
    menu->Clear();
    menu->Build();
    ApplyPopupMessageTexts(menu->GetPopup());
  }
}

BOOL COPCMainFrame::OnCmdMsg(UINT id, Call call, CCmdUI* ui) {
  if (!m_bDynaMenusBound && m_pInsertMenu) InitDynaMenus();
  if (m_bCommandsDisabled && call == Call::Update && ui != nullptr) {
    ui->Enable(FALSE);
    return TRUE;
  }
  if (RouteDynaMenuCommand(GetOPCDocument(), id, call, ui)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, call, ui);
}

BOOL COPCMainFrame::RouteDynaMenuCommand(COPCDocument* document, UINT id, Call call, CCmdUI* ui) {
  CDynaMenuBase* menu = CDynaMenuBase::FindEntryMenu(id);
  void* data = nullptr;
  UINT stringId = 0;
  if (document == nullptr || menu == nullptr || !menu->FindEntry(id, data, stringId)) return FALSE;
  // The document acts by the menu's anchor (insert, sort, show/hide) on the entry's object type
  // or column, which is the entry's string id.
  const int value = static_cast<int>(stringId);
  if (call == Call::Execute) return document->OnDynamicMenuCommand(menu->GetAnchorId(), menu->GetMenuResourceId(), value);
  if (call == Call::Update && ui != nullptr)
    return document->OnUpdateDynamicMenuCommand(menu->GetAnchorId(), menu->GetMenuResourceId(), value, *ui);
  return call == Call::Query;
}

// ---- views by name ----

void COPCMainFrame::RegisterViewClass(const std::string& name, const CViewClass* viewClass) {
  m_viewClasses[name] = viewClass;
}

const CViewClass* COPCMainFrame::FindViewClass(const std::string& name) const {
  const auto found = m_viewClasses.find(name);
  return found != m_viewClasses.end() ? found->second : nullptr;
}

std::string COPCMainFrame::GetViewClassName(const CViewClass* viewClass) const {
  for (const auto& [name, registered] : m_viewClasses)
    if (registered == viewClass) return name;
  return std::string();
}

// ---- status bar and title ----

std::wstring COPCMainFrame::GetObjectCountText() const {
  if (const IListViewStyle* list = GetListStyleView(); list != nullptr) {
    const int selected = list->GetSelectedCount();
    return selected > 0 ? FormatCount(kObjectsSelectedText, selected) : FormatCount(kObjectsText, list->GetItemCount());
  }
  const COPCDocument* document = GetOPCDocument();
  const CTagItem* current = document != nullptr ? document->GetCurrentItem() : nullptr;
  if (current == nullptr || !current->IsLevel()) return std::wstring();
  return FormatCount(kObjectsText, static_cast<int>(current->GetChildCount()));
}

void COPCMainFrame::OnIdleUpdateCmdUI() {
  // A paste or drop in another window stored a cut or a move: its source goes; a save found its
  // object deleted by another program: the views show what the database holds. Both once no modal
  // loop or menu of an operation that may hold the objects runs (a box asking about a cut object
  // reads the paste's answer in its loop); a drag's loop holds the document's scope open.
  COPCDocument* document = GetOPCDocument();
  if (document != nullptr && QApplication::activeModalWidget() == nullptr &&
      QApplication::activePopupWidget() == nullptr) {
    document->DeleteMovedSources();
    document->ReloadIfRowsGone();
  }
  CFrameWnd::OnIdleUpdateCmdUI();
  if (QLabel* pane = GetIndicatorPane(ID_INDICATOR_OBJECTS); pane != nullptr) {
    const QString text = QString::fromStdWString(GetObjectCountText());
    if (pane->text() != text) pane->setText(text);
  }
  UpdateKeyIndicators();
}

void COPCMainFrame::OnUpdateFrameTitle() {
  const COPCDocument* document = GetOPCDocument();
  if (document == nullptr) {
    CFrameWnd::OnUpdateFrameTitle();
    return;
  }
  const QString title =
      QString::fromStdString(document->GetTitleText()) + " - " + QString::fromStdWString(GetFrameTitle());
  if (windowTitle() != title) setWindowTitle(title);
}

// ---- language ----

LCID COPCMainFrame::GetUILanguage() const { return GetSettingsOpt().UILocale; }

void COPCMainFrame::SetUILanguage(LCID locale) { GetSettingsOpt().UILocale = locale; }

BOOL COPCMainFrame::LoadLanguageResources(LCID, LCID&) { return FALSE; }

BOOL COPCMainFrame::RunLanguageDialog(LCID&) { return FALSE; }

void COPCMainFrame::ReloadLanguage() {
  // The machine's value under the program's own profile name, which is the one the application holds.
  const LCID stored = GetMachineAppInt(GetLocaleSection(), GetLocaleEntry(), static_cast<int>(GetDefaultLocale()));
  if (stored == GetUILanguage()) return;
  COPCDocument* document = GetOPCDocument();
  if (document == nullptr) return;
  if (document->IsModified() &&
      AfxMessageBox(LoadResString(kLanguageChangeQuestion), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
    return;
  LCID current = GetUILanguage();
  if (!LoadLanguageResources(stored, current)) return;
  SetUILanguage(current);
  ReloadResources();
}

void COPCMainFrame::OnSelectLanguage() {
  LCID chosen = GetUILanguage();
  if (!RunLanguageDialog(chosen) || chosen == GetUILanguage()) return;
  SetUILanguage(chosen);
  ReloadResources();
}

void COPCMainFrame::ReloadResources() {
  CWaitCursor wait;
  // The bars keep their actions; the menu's own go with it. The old bar goes now, not later, so
  // that its actions are free to go below and none of them is found in place of the new ones.
  QMenuBar* old = menuBar();
  setMenuBar(new QMenuBar(this));
  delete old;
  for (QAction* action : findChildren<QAction*>(Qt::FindDirectChildrenOnly))
    if (action->menu() == nullptr && action->associatedObjects().isEmpty()) delete action;
  LoadFrame(IDR_MAINFRAME);

  for (CDynaMenuBase* menu : DynaMenus(false)) {
    menu->UnregisterIds();
    menu->DestroyPopup();
  }
  // Made, attached and built again on the next routed command.
  m_bDynaMenusBound = false;

  if (COPCDocument* document = GetOPCDocument(); document != nullptr) {
    if (const CViewClass* forms = GetFormViewClass(); forms != nullptr && m_pRightSplitter != nullptr)
      m_pRightSplitter->RecreateViews(forms);
    document->SetModifiedFlag(FALSE);
    ExecuteCommand(ID_GLOBAL_REFRESH);
    document->UpdateAllViews(nullptr, kHintResourcesReloaded, nullptr);
  }
  statusBar()->clearMessage();
}
