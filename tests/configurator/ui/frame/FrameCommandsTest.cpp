// The main window's commands on real widgets: its key tables and their swaps, the main menu, the
// list styles and the object count, and, in the running program, the title of a read-only
// database, the menus that follow the document, the right-hand views each object asks for, and
// the tree steps, also those sent to the tree as keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>
#include <sys/stat.h>

#include <map>

#include "configurator/document/DocumentStrings.h"
#include "configurator/document/DocumentUIServices.h"
#include "configurator/ui/frame/AcceleratorTable.h"
#include "configurator/ui/app/ConfiguratorStrings.h"
#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/frame/ListViewStyle.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/views/OPCTreeModel.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/frame/RightSplitterWnd.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/StringTable.h"
#include "tests/configurator/ui/app/ConfiguratorFixture.h"

namespace quarnel::test {
namespace {

// A frame that records the commands its keys run instead of running them.
class RecordingFrame : public CMainFrame {
 public:
  BOOL OnCmdMsg(UINT id, Call call, CCmdUI* ui) override {
    if (call == Call::Update && ui != nullptr) {
      ui->Enable(TRUE);
      return TRUE;
    }
    if (call == Call::Execute) {
      ran.push_back(id);
      return TRUE;
    }
    return CMainFrame::OnCmdMsg(id, call, ui);
  }
  std::vector<UINT> ran;
};

// A list whose style, rows and selection the test sets, recording Select All.
class StyledList : public CView, public IListViewStyle {
 public:
  StyledList() {
    MapCommand(ID_EDIT_SELECT_ALL, [this] { ++selectAll; });
  }
  int GetListStyle() const override { return style; }
  void SetListStyle(int value) override { style = value; }
  int GetItemCount() const override { return items; }
  int GetSelectedCount() const override { return selected; }
  int style = kIcon;
  int items = 0;
  int selected = 0;
  int selectAll = 0;
};

class StyledListFrame : public CMainFrame {
 public:
  const CViewClass* GetListViewClass() const override { return ViewClassOf<StyledList>(); }
};

class FrameCommandsTest : public ::testing::Test {
 protected:
  // As the program adds them.
  void SetUp() override {
    AddConfiguratorStrings();
    AddDocumentStrings();
  }
  template <typename Frame>
  Frame* Open() {
    auto* frame = new Frame;
    frame_ = frame;
    frame->LoadFrame(IDR_MAINFRAME);
    frame->OnCreateClient(new CLeftView);
    frame->show();
    frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
    return frame;
  }
  void TearDown() override {
    delete frame_;
    GetSettingsOpt().ListView = listView_;
    GetSettingsOpt().ListViewStyle = listViewStyle_;
  }
  // The update the menu item of id gets.
  CCmdUI Update(UINT id) const {
    CCmdUI ui(id);
    ui.DoUpdate(frame_, TRUE);
    return ui;
  }

  const BOOL listView_ = GetSettingsOpt().ListView;
  const DWORD listViewStyle_ = GetSettingsOpt().ListViewStyle;
  COPCMainFrame* frame_ = nullptr;
};

TEST_F(FrameCommandsTest, EachKeyTableRunsItsCommandsAndPutsTheOneBeforeBack) {
  struct Case {
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    UINT frame;  // what each table runs; 0 nothing
    UINT form;
    UINT labelEdit;
  };
  const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier, none = Qt::NoModifier;
  const Case cases[] = {
      {ctrl, Qt::Key_T, ID_NEW_PORT, ID_NEW_PORT, 0},
      {ctrl, Qt::Key_B, ID_NEW_DIGITAL_ALARM, ID_NEW_DIGITAL_ALARM, 0},
      {ctrl, Qt::Key_R, ID_EDIT_RENAME, ID_EDIT_RENAME, 0},
      {none, Qt::Key_Delete, ID_EDIT_DELETE_KEY, 0, 0},
      {ctrl, Qt::Key_Delete, ID_EDIT_DELETE, ID_EDIT_DELETE, 0},
      {shift, Qt::Key_Delete, ID_EDIT_CUT, 0, 0},
      {ctrl, Qt::Key_C, ID_EDIT_COPY, 0, 0},
      {ctrl, Qt::Key_Insert, ID_EDIT_COPY, 0, 0},
      {shift, Qt::Key_Insert, ID_EDIT_PASTE, 0, 0},
      {none, Qt::Key_Escape, 0, ID_FORM_RESET, 0},
      {none, Qt::Key_F1, 0, 0, ID_HELP},
      {none, Qt::Key_F6, ID_NEXT_PANE, ID_NEXT_PANE, 0},
      {shift, Qt::Key_F6, ID_PREV_PANE, ID_PREV_PANE, 0},
      {none, Qt::Key_F8, ID_VIEW_SMALLICON, ID_VIEW_SMALLICON, 0},
      {none, Qt::Key_F12, ID_MONITOR_VIEW, ID_MONITOR_VIEW, 0},
      {alt, Qt::Key_Down, ID_GO_NEXT_ITEM, ID_GO_NEXT_ITEM, 0},
      {alt, Qt::Key_Left, ID_GO_COLLAPSE, ID_GO_COLLAPSE, 0},
      {ctrl | alt, Qt::Key_Left, ID_GO_BACK, ID_GO_BACK, 0},
      {ctrl, Qt::Key_S, ID_FILE_SAVE, ID_FILE_SAVE, 0},
  };
  RecordingFrame* frame = Open<RecordingFrame>();
  EXPECT_EQ(frame->GetAcceleratorTable(), CAcceleratorTable::kFrame);
  const auto check = [&](UINT Case::*expected, const char* table) {
    for (const Case& c : cases) {
      frame->ran.clear();
      QTest::keyClick(frame, c.key, c.modifiers);
      const std::vector<UINT> want = c.*expected != 0 ? std::vector<UINT>{c.*expected} : std::vector<UINT>{};
      EXPECT_EQ(frame->ran, want) << table << " key " << c.key << " modifiers " << c.modifiers.toInt();
    }
  };
  check(&Case::frame, "frame");
  EXPECT_EQ(frame->SetAcceleratorTable(CAcceleratorTable::kForm), CAcceleratorTable::kFrame);
  check(&Case::form, "form");
  EXPECT_EQ(frame->SetAcceleratorTable(CAcceleratorTable::kFrame), CAcceleratorTable::kForm);
  check(&Case::frame, "frame again");
  EXPECT_EQ(frame->SetAcceleratorTable(CAcceleratorTable::kLabelEdit), CAcceleratorTable::kFrame);
  check(&Case::labelEdit, "label edit");
  // An id that names no table leaves the keys as they are.
  EXPECT_EQ(frame->SetAcceleratorTable(12345), 0u);
  EXPECT_EQ(frame->GetAcceleratorTable(), CAcceleratorTable::kLabelEdit);
  check(&Case::labelEdit, "label edit kept");
  EXPECT_EQ(frame->SetAcceleratorTable(CAcceleratorTable::kFrame), CAcceleratorTable::kLabelEdit);
  check(&Case::frame, "frame at last");
}

// The ids of a menu's items in order; 0 a separator, -1 a popup.
std::vector<int> IdsOf(const QMenu* menu) {
  std::vector<int> ids;
  for (const QAction* action : menu->actions()) {
    if (!action->isVisible()) continue;
    ids.push_back(action->isSeparator() ? 0 : action->menu() != nullptr ? -1 : static_cast<int>(action->data().toUInt()));
  }
  return ids;
}

TEST_F(FrameCommandsTest, TheMainMenuHoldsItsPopupsAndCommandsInOrder) {
  Open<RecordingFrame>();
  const QList<QAction*> tops = frame_->menuBar()->actions();
  QStringList titles;
  for (const QAction* top : tops) titles << top->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Go", "&Tools", "&Help"}));
  struct Case {
    int top;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {0, {57600, 57601, 57604, 40047, 0, 40046, 0, -1, -1, 0, 40050, 40051, 40048, 40049, 0, 40045, 0, 57616, 0, 57665}},
      {1, {40102, 0, 40002, 40001, 0, 40000, 0, 57635, 57634, 57637, 0, 40105, 40106}},
      {2, {-1, 59393, 0, 59409, 59408, 59410, 59411, 0, 40042, 40043, 0, 40100, 40101, 0, 40110, 0, 40040, 40041}},
      {3, {32886, 32887, 40032, 0, 40030, 40031, 40038, 40039, 0, 40034, 40035, 0, 40036, 40037, 0, 57680, 57681}},
      {4, {32820, 0, 40107}},
      {5, {57667, 0, 57664}},
  };
  for (const Case& c : cases) EXPECT_EQ(IdsOf(tops[c.top]->menu()), c.ids) << c.top;

  // The CSV submenus list the same kinds, the import's ids 9 above the export's.
  const QList<QAction*> file = tops[0]->menu()->actions();
  EXPECT_EQ(IdsOf(file[7]->menu()),
            (std::vector<int>{32812, 0, 32794, 32795, 32796, 32801, 32802, 0, 32797, 32798, 32799, 32800}));
  EXPECT_EQ(IdsOf(file[8]->menu()),
            (std::vector<int>{32813, 0, 32803, 32804, 32805, 32810, 32811, 0, 32806, 32807, 32808, 32809}));
  EXPECT_EQ(frame_->GetAction(40107)->text(), "&Compact/Repair Configuration Database...");
}

TEST_F(FrameCommandsTest, ListStylesFollowTheListAndTheStatusPaneCountsItsRows) {
  GetSettingsOpt().ListView = 1;
  GetSettingsOpt().ListViewStyle = IListViewStyle::kIcon;
  StyledListFrame* frame = Open<StyledListFrame>();
  auto* list = dynamic_cast<StyledList*>(frame->GetListView());
  ASSERT_NE(list, nullptr);

  struct Step {
    UINT command;
    int style;       // the list's afterwards
    DWORD stored;    // "ListViewStyle"
    BOOL listShown;  // "ListView"
  };
  const Step steps[] = {
      {ID_VIEW_SMALLICON, IListViewStyle::kSmallIcon, IListViewStyle::kSmallIcon, 1},
      // The style already shown takes the list away.
      {ID_VIEW_SMALLICON, IListViewStyle::kSmallIcon, IListViewStyle::kSmallIcon, 0},
      {ID_VIEW_DETAILS, IListViewStyle::kReport, IListViewStyle::kReport, 1},
      {ID_VIEW_LIST, IListViewStyle::kList, IListViewStyle::kList, 1},
      {ID_VIEW_LARGEICON, IListViewStyle::kIcon, IListViewStyle::kIcon, 1},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(frame->ExecuteCommand(step.command)) << step.command;
    EXPECT_EQ(list->style, step.style) << step.command;
    EXPECT_EQ(GetSettingsOpt().ListViewStyle, step.stored) << step.command;
    EXPECT_EQ(GetSettingsOpt().ListView, step.listShown) << step.command;
    for (const UINT id : {ID_VIEW_SMALLICON, ID_VIEW_LARGEICON, ID_VIEW_LIST, ID_VIEW_DETAILS}) {
      const CCmdUI ui = Update(id);
      EXPECT_TRUE(ui.m_bEnabled);
      EXPECT_TRUE(ui.m_bRadio);
      EXPECT_EQ(ui.m_checked.value_or(FALSE), id == step.command) << id << " after " << step.command;
    }
  }

  // Select All and Invert Selection go to the list while it has rows and a selection.
  EXPECT_FALSE(Update(ID_EDIT_SELECT_ALL).m_bEnabled);
  list->items = 5;
  EXPECT_TRUE(Update(ID_EDIT_SELECT_ALL).m_bEnabled);
  EXPECT_FALSE(Update(ID_EDIT_INVERT_SELECTION).m_bEnabled);
  EXPECT_TRUE(frame->ExecuteCommand(ID_EDIT_SELECT_ALL));
  EXPECT_EQ(list->selectAll, 1);
  list->selected = 5;
  EXPECT_TRUE(Update(ID_EDIT_SELECT_ALL).m_bEnabled) << "enabled while the list has rows, all selected too";
  EXPECT_TRUE(Update(ID_EDIT_INVERT_SELECTION).m_bEnabled);

  struct Count {
    int items;
    int selected;
    QString text;
  };
  const Count counts[] = {{0, 0, "0 Object(s)"}, {7, 0, "7 Object(s)"}, {7, 3, "3 Object(s) selected"}};
  for (const Count& count : counts) {
    list->items = count.items;
    list->selected = count.selected;
    frame->OnIdleUpdateCmdUI();
    EXPECT_EQ(frame->GetIndicatorPane(ID_INDICATOR_OBJECTS)->text(), count.text);
  }
  // As wide as its string; the document's strings, loaded too, have no other text of that id.
  const QLabel* pane = frame->GetIndicatorPane(ID_INDICATOR_OBJECTS);
  EXPECT_GE(pane->minimumWidth(), pane->fontMetrics().horizontalAdvance("999999 Object(s) selected "));
  EXPECT_EQ(LoadResString(ID_INDICATOR_OBJECTS), L"999999 Object(s) selected ");
  EXPECT_TRUE(Update(ID_EDIT_INVERT_SELECTION).m_bEnabled);
}

TEST_F(FrameCommandsTest, WithoutAListTheStylesWaitForIt) {
  GetSettingsOpt().ListView = 0;
  StyledListFrame* frame = Open<StyledListFrame>();
  frame->ShowRightPaneViews(ViewClassOf<CLeftView>(), nullptr);
  ASSERT_EQ(frame->GetListView(), nullptr);
  // No document says there is a form, so the styles are off and without a mark.
  const CCmdUI ui = Update(ID_VIEW_DETAILS);
  EXPECT_FALSE(ui.m_bEnabled);
  EXPECT_FALSE(ui.m_checked.value_or(FALSE));
  EXPECT_FALSE(Update(ID_EDIT_SELECT_ALL).m_bEnabled);
  EXPECT_EQ(frame->GetObjectCountText(), L"");
  // Run directly: the list is asked back and the style waits for it; nothing brings it back here.
  frame->OnCmdMsg(ID_VIEW_DETAILS, CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(GetSettingsOpt().ListView, 1);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(frame->GetListView(), nullptr);
}

using FrameProgramTest = ConfiguratorTest;

TEST_F(FrameProgramTest, AReadOnlyDatabaseSaysSoInTheTitle) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  ASSERT_EQ(chmod(platform::text::ToUtf8(line1).c_str(), 0444), 0);
  boxes_.Answer(IDYES);  // open it for reading only
  boxes_.Answer(IDNO);   // not made the runtime's database on the way out
  const int code = RunWith({line1}, [&] {
    ASSERT_TRUE(Document()->IsConnected());
    app_.GetMainWnd()->OnIdleUpdateCmdUI();
    EXPECT_EQ(Title(), L"line1.mdb (READ ONLY) - QuarnelConfigurator");
    // Nothing of a read-only database can be deleted, multiplied or renamed.
    for (const UINT id : {ID_EDIT_DELETE, ID_EDIT_MULTIPLY, ID_EDIT_RENAME}) {
      CCmdUI ui(id);
      ui.DoUpdate(app_.GetMainWnd(), TRUE);
      EXPECT_FALSE(ui.m_bEnabled) << id;
    }
  });
  EXPECT_EQ(code, 0);
}

TEST_F(FrameProgramTest, TheMenusFollowTheDocumentAndItsEntriesReachIt) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database by the monitor's command
  boxes_.Answer(IDNO);  // nor on the way out
  const int code = RunWith({line1}, [&] {
    auto* frame = static_cast<CMainFrame*>(app_.GetMainWnd());
    frame->OnIdleUpdateCmdUI();
    ASSERT_TRUE(frame->AreDynaMenusBound());
    // The Edit menu's New is a popup now, its anchor hidden.
    const QMenu* edit = frame->menuBar()->actions()[1]->menu();
    ASSERT_EQ(IdsOf(edit).front(), -1);
    EXPECT_EQ(edit->actions().front()->text(), "New");
    EXPECT_FALSE(frame->GetAction(ID_EDIT_NEW)->isVisible());

    // The monitor opens only on the runtime's database: refused, nothing is connected or shown.
    EXPECT_TRUE(frame->ExecuteCommand(ID_MONITOR_VIEW));
    EXPECT_EQ(frame->GetMonitorView(), nullptr);
    EXPECT_FALSE(Document()->IsMonitorConnected());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    // A link the document found lost closes an open pane once the current event is done.
    frame->ShowMonitorPane();
    ASSERT_NE(frame->GetMonitorView(), nullptr);
    GetDocumentUIServices()->OnMonitorLost();
    EXPECT_NE(frame->GetMonitorView(), nullptr);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(frame->GetMonitorView(), nullptr);

    // While a pump runs with commands disabled, every update says so, the dynamic ones too.
    frame->ResetDynaMenus("Ports", TRUE);
    QMenu* newMenu = edit->actions().front()->menu();
    ASSERT_FALSE(newMenu->actions().isEmpty());
    const UINT entry = newMenu->actions().front()->data().toUInt();
    // Under a port a device is made; its prompt is the anchor's, filled with the kind: the status
    // bar's part, then the tooltip.
    EXPECT_EQ(entry, ID_NEW_DEVICE);
    EXPECT_EQ(newMenu->actions().front()->statusTip(), "Insert New 'Device'.");
    EXPECT_EQ(newMenu->actions().front()->toolTip(), "New 'Device'");
    QMetaObject::invokeMethod(
        frame,
        [&] {
          CCmdUI ui(entry);
          ui.DoUpdate(frame, TRUE);
          EXPECT_FALSE(ui.m_bEnabled);
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(frame->PumpPendingMessages(true));
  });
  EXPECT_EQ(code, 0);
}

// Forms in place of the ones the tables name, so that the frame can make them.
template <int>
class StandInForm : public CView {};

class FrameViewsTest : public ConfiguratorTest {
 protected:
  COPCMainFrame& Frame() const { return *static_cast<COPCMainFrame*>(app_.GetMainWnd()); }
  // Makes object current as a click in the tree does (the current one asks for its panes again,
  // as a changed option does), and lets the frame arrange them.
  void Select(CTagItem* object) const {
    if (Document()->GetCurrentItem() == object)
      Document()->UpdateRightPane();
    else
      ASSERT_TRUE(Document()->SetCurrentLevel(object->GetHandle(), nullptr, FALSE));
    QCoreApplication::sendPostedEvents();
  }
  BOOL Enabled(UINT id) const {
    CCmdUI ui(id);
    ui.DoUpdate(&Frame(), TRUE);
    return ui.m_bEnabled;
  }
  std::vector<CView*> RightPanes() const {
    std::vector<CView*> panes;
    for (int row = 0; row < Frame().GetRightSplitter()->GetRowCount(); ++row)
      panes.push_back(Frame().GetRightSplitter()->GetPane(row));
    return panes;
  }
};

TEST_F(FrameViewsTest, EachObjectShowsItsFormAndTheListAsTheOptionsSayAndReturningReusesThem) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({line1}, [&] {
    Frame().RegisterViewClass("CPortView", ViewClassOf<StandInForm<200>>());
    Frame().RegisterViewClass("CDeviceView", ViewClassOf<StandInForm<201>>());
    Frame().RegisterViewClass("CFolder1View", ViewClassOf<StandInForm<40502>>());
    Frame().RegisterViewClass("CConversionView", ViewClassOf<StandInForm<40503>>());
    CTagLevel* port = AddLevel(RootRow("AddressSpaceRoot"), 200, L"Line");
    CTagLevel* device = AddLevel(port, 201, L"Plc");
    CTagLevel* folder = AddLevel(device, 40502, L"Tanks");
    CTagItem* conversion = Add(RootRow("ConversionsRoot"), 40503, L"Scale");
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(conversion, nullptr);
    CView* list = Frame().GetListView();
    ASSERT_NE(list, nullptr);

    const struct {
      const char* name;
      CTagItem* object;
      DWORD listView, detailsView;
      bool listShown;
      const CViewClass* form;  // null: none
    } cases[] = {
        {"port, both", port, 1, 1, true, ViewClassOf<StandInForm<200>>()},
        {"port, form alone", port, 0, 1, false, ViewClassOf<StandInForm<200>>()},
        {"port, list alone", port, 1, 0, true, nullptr},
        {"port, neither: the list", port, 0, 0, true, nullptr},
        {"device", device, 1, 1, true, ViewClassOf<StandInForm<201>>()},
        {"folder", folder, 1, 1, true, ViewClassOf<StandInForm<40502>>()},
        {"conversion: its form alone", conversion, 1, 1, false, ViewClassOf<StandInForm<40503>>()},
        {"a table without a form: the list", RootRow("ConversionsRoot"), 0, 1, true, nullptr},
    };
    std::map<const CViewClass*, CView*> madeForms;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      GetSettingsOpt().ListView = c.listView;
      GetSettingsOpt().DetailsView = c.detailsView;
      Select(c.object);
      std::vector<CView*> expected;
      if (c.listShown) expected.push_back(list);
      if (c.form != nullptr) {
        const std::vector<CView*> panes = RightPanes();
        ASSERT_FALSE(panes.empty());
        ASSERT_TRUE(c.form->isExactly(panes.back()));
        // The first of its class is kept, hidden, and shown again.
        const auto [made, first] = madeForms.emplace(c.form, panes.back());
        EXPECT_TRUE(first || made->second == panes.back());
        expected.push_back(made->second);
      }
      EXPECT_EQ(RightPanes(), expected);
      EXPECT_TRUE(RightPanes().back()->isVisible());
    }
    EXPECT_EQ(Frame().GetListView(), list);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(FrameViewsTest, TreeStepsMoveTheCurrentObjectAndAreOffWhereTheyLeadNowhere) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({line1}, [&] {
    auto* tree = Frame().GetTreeView()->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    const QAbstractItemModel& model = *tree->model();
    // Each step makes its target the document's current object, as a click would.
    const auto at = [&] {
      const CTagItem* current = Document()->GetCurrentItem();
      EXPECT_TRUE(current != nullptr &&
                  current->GetHandle() == tree->currentIndex().data(COPCTreeModel::kHandleRole).toUInt());
      return tree->currentIndex().data().toString().toStdString();
    };
    const auto run = [&](UINT id) {
      EXPECT_TRUE(Enabled(id)) << id;
      Frame().ExecuteCommand(id);
      QCoreApplication::sendPostedEvents();
    };

    // A conversion made current by the document: the tree opens its way to it.
    CTagLevel* conversions = RootRow("ConversionsRoot");
    ASSERT_TRUE(Document()->LoadSubItems(conversions));
    ASSERT_FALSE(conversions->GetChildItems().empty());
    Select(conversions->GetChildItems().front());
    run(ID_GO_UP);
    const std::string conversionsName = at();
    EXPECT_EQ(Document()->GetCurrentItem(), conversions);
    const std::string first = model.index(0, 0, tree->currentIndex()).data().toString().toStdString();
    run(ID_GO_NEXT_ITEM);
    EXPECT_EQ(at(), first);
    run(ID_GO_PREVIOUS_ITEM);
    EXPECT_EQ(at(), conversionsName);
    run(ID_GO_PREVIOUS_ITEM);
    at();
    EXPECT_FALSE(Enabled(ID_GO_UP)) << "a top object has no parent";
    // At the first and the last object there is nothing above or below.
    tree->setCurrentIndex(model.index(0, 0));
    at();
    EXPECT_FALSE(Enabled(ID_GO_PREVIOUS_ITEM));
    EXPECT_TRUE(Enabled(ID_GO_NEXT_ITEM));
    QModelIndex last = model.index(model.rowCount() - 1, 0);
    while (tree->isExpanded(last) && model.rowCount(last) > 0) last = model.index(model.rowCount(last) - 1, 0, last);
    tree->setCurrentIndex(last);
    at();
    EXPECT_FALSE(Enabled(ID_GO_NEXT_ITEM));
    EXPECT_TRUE(Enabled(ID_GO_PREVIOUS_ITEM));
  });
  EXPECT_EQ(code, 0);
}

// The steps sent to the tree as keys, from the first one on: the splash of the start is still up,
// and a key the program sends itself is not a press of the user's that closes it.
TEST_F(FrameViewsTest, KeyStepsActOnTheTreeFromTheFirstOne) {
  const CSplashWnd::TickSource ticks = CSplashWnd::SetTickSource([]() -> DWORD { return 1000; });
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({line1}, [&] {
    ASSERT_NE(CSplashWnd::Instance(), nullptr);
    auto* tree = Frame().GetTreeView()->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    const QAbstractItemModel& model = *tree->model();
    CTagLevel* port = AddLevel(RootRow("AddressSpaceRoot"), 200, L"Line");
    AddLevel(port, 201, L"Plc");
    AddLevel(RootRow("AddressSpaceRoot"), 200, L"Line2");
    const QPersistentModelIndex space = model.index(0, 0);
    tree->setCurrentIndex(space);
    tree->collapse(space);
    const std::string spaceName = space.data().toString().toStdString();
    const std::string lastName = model.index(model.rowCount() - 1, 0).data().toString().toStdString();
    ASSERT_NE(lastName, spaceName);

    const struct {
      UINT id;
      const char* current;  // null: the address space's
      bool spaceExpanded, lineExpanded;
    } steps[] = {
        {ID_GO_EXPAND, nullptr, true, false},    {ID_GO_EXPAND, "Line", true, false},
        {ID_GO_EXPAND, "Line", true, true},      {ID_GO_COLLAPSE, "Line", true, false},
        {ID_GO_COLLAPSE, nullptr, true, false},  {ID_GO_COLLAPSE, nullptr, false, false},
        {ID_GO_END, lastName.c_str(), false, false}, {ID_GO_HOME, nullptr, false, false},
        {ID_GO_PAGE_DOWN, lastName.c_str(), false, false}, {ID_GO_PAGE_UP, nullptr, false, false},
    };
    for (size_t step = 0; step < std::size(steps); ++step) {
      SCOPED_TRACE(step);
      ASSERT_TRUE(Enabled(steps[step].id));
      Frame().ExecuteCommand(steps[step].id);
      QCoreApplication::sendPostedEvents();
      const std::string current = tree->currentIndex().data().toString().toStdString();
      EXPECT_EQ(current, steps[step].current != nullptr ? steps[step].current : spaceName);
      std::string documentCurrent;
      ASSERT_NE(Document()->GetCurrentItem(), nullptr);
      Document()->GetItemName(Document()->GetCurrentItem(), documentCurrent, FALSE);
      EXPECT_EQ(documentCurrent, current) << "the document follows the tree";
      EXPECT_EQ(tree->isExpanded(space), steps[step].spaceExpanded);
      EXPECT_EQ(tree->isExpanded(model.index(0, 0, space)), steps[step].lineExpanded);
    }
    // A key that would move or open nothing is not offered: at the first row, collapsed, nothing
    // is above or to close; at the last nothing is below.
    for (const UINT id : {ID_GO_HOME, ID_GO_PAGE_UP, ID_GO_COLLAPSE}) EXPECT_FALSE(Enabled(id)) << id;
    tree->setCurrentIndex(model.index(model.rowCount() - 1, 0));
    QCoreApplication::sendPostedEvents();
    for (const UINT id : {ID_GO_END, ID_GO_PAGE_DOWN}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_NE(CSplashWnd::Instance(), nullptr) << "the program's own keys leave the splash alone";
  });
  CSplashWnd::SetTickSource(ticks);
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
