// The main window's layout on real widgets: which views the right-hand side shows and keeps,
// the remembered sizes and where they no longer fit, F6, the status bar and the toolbars.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <array>
#include <map>

#include "configurator/ui/views/LeftView.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/frame/MonitorSplitterWnd.h"
#include "configurator/ui/app/OptionSections.h"
#include "configurator/ui/app/PositionOpt.h"
#include "configurator/ui/views/QuarnelConfiguratorView.h"
#include "configurator/ui/frame/RightSplitterWnd.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/KeyState.h"
#include "platform/ui/core/CmdUI.h"
#include "configurator/ui/app/SettingsOpt.h"
#include "configurator/ui/app/SplashWnd.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

// A form that counts how often it is made and told of its first contents.
template <int N>
class CountingForm : public CView {
 public:
  // Each value of N is a class of its own with its own count, so FormA and FormB count apart and
  // count as two different view classes to the splitter.
  CountingForm() { ++made; }
  // Counted per object, unlike made: a form shown again that still reads 1 was not told a second
  // time.
  void OnInitialUpdate() override { ++initialUpdates; }
  // Outlives the frame and the test, which is why SetUp sets it back to 0.
  static inline int made = 0;
  int initialUpdates = 0;
};
using FormA = CountingForm<1>;
using FormB = CountingForm<2>;

const CViewClass* List() { return ViewClassOf<CQuarnelConfiguratorView>(); }

// Builds the main window alone, without running the program. The window takes its placement and
// splitter sizes from the shared position options, so a test changes those before it calls Open.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FormA::made = 0;
    FormB::made = 0;
    CPositionOpt& position = GetPositionOpt();
    // Saved before the lines below overwrite them; Fields gives the same order here and in
    // TearDown, so each value returns to its own field.
    for (size_t i = 0; i < values_.size(); ++i) values_[i] = *Fields(position)[i];
    position.XPos = 40;
    position.YPos = 30;
    position.XSize = 800;
    position.YSize = 600;
    position.SpltXSize = 200;
    position.SpltYSize = 300;
    position.RghtSpltYSize = 200;
  }
  void TearDown() override {
    // The window goes first: its placement is in the options once it is destroyed, which could
    // overwrite values restored earlier. A test that deleted the window itself sets frame_ to
    // null, and deleting null does nothing.
    delete frame_;
    for (size_t i = 0; i < values_.size(); ++i) *Fields(GetPositionOpt())[i] = values_[i];
  }
  void Open() {
    frame_ = new CMainFrame;
    frame_->OnCreateClient(new CLeftView);
    frame_->show();
    // The tests read heights and visibility, which mean something only once the window is on
    // screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_));
  }
  CRightSplitterWnd& Right() const { return *frame_->GetRightSplitter(); }

  // The values this test changes, kept for the next one.
  static std::array<LONG*, 9> Fields(CPositionOpt& p) {
    // Pointers into the options passed in, so one list serves both saving and restoring. A field
    // added here needs the array sizes raised as well.
    return {&p.XPos, &p.YPos, &p.XSize, &p.YSize, &p.Maximized, &p.Minimized, &p.SpltXSize, &p.SpltYSize,
            &p.RghtSpltYSize};
  }
  std::array<LONG, 9> values_{};
  CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrameTest, ViewsTakenOffTheRightSideAreKeptAndShownAgain) {
  Open();
  ASSERT_EQ(Right().GetRowCount(), 1);
  CView* list = frame_->GetListView();
  ASSERT_NE(list, nullptr);

  frame_->ShowRightPaneViews(ViewClassOf<FormA>(), nullptr);
  auto* a = dynamic_cast<FormA*>(Right().GetPane(0));
  ASSERT_NE(a, nullptr);
  // The list is hidden, not destroyed. GetListView answers only for a list that is shown, so it
  // gives null now although the view still exists.
  EXPECT_TRUE(list->isHidden());
  EXPECT_EQ(frame_->GetListView(), nullptr);
  // The first update reaches a new form as a posted event, so it has to be delivered before the
  // count is read.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(a->initialUpdates, 1);
  // A mark on this very object: finding it again later proves that the same form came back with
  // its state, not a fresh one of the same class.
  a->setProperty("edited", true);

  // The class already shown: nothing made, nothing told again.
  frame_->ShowRightPaneViews(ViewClassOf<FormA>(), nullptr);
  // Without keeping, three rounds would bring FormA to 4 (the first one and three more) and FormB
  // to 3; with keeping both stay at 1.
  for (int i = 0; i < 3; ++i) {
    frame_->ShowRightPaneViews(ViewClassOf<FormB>(), nullptr);
    frame_->ShowRightPaneViews(ViewClassOf<FormA>(), nullptr);
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(FormA::made, 1);
  EXPECT_EQ(FormB::made, 1);
  EXPECT_EQ(Right().GetPane(0), a);
  EXPECT_EQ(a->initialUpdates, 1);
  EXPECT_TRUE(a->property("edited").toBool());

  // List above a form, then the list alone: the lower row goes, the list stays where it was.
  frame_->ShowRightPaneViews(List(), ViewClassOf<FormB>());
  ASSERT_EQ(Right().GetRowCount(), 2);
  EXPECT_EQ(Right().GetPane(0), list);
  // The form kept from the upper row is used again in the lower one, so the row a view is shown in
  // does not tie it down.
  EXPECT_EQ(FormB::made, 1);
  frame_->ShowRightPaneViews(List(), nullptr);
  EXPECT_EQ(Right().GetRowCount(), 1);
  EXPECT_EQ(Right().GetPane(0), list);

  // A form alone after list and form: the form moves up.
  frame_->ShowRightPaneViews(List(), ViewClassOf<FormA>());
  frame_->ShowRightPaneViews(nullptr, ViewClassOf<FormA>());
  EXPECT_EQ(Right().GetRowCount(), 1);
  EXPECT_EQ(Right().GetPane(0), a);
  // The list, FormA and FormB: the count takes in the hidden views as well as the one on show.
  EXPECT_EQ(Right().GetKeptViews().size(), 3u);
}

TEST_F(MainFrameTest, ShowViewRefusesWhatItCannotShow) {
  Open();
  // Refused are no class at all, a second row while there is only one, and a second column. The
  // count of 0 shows that the refusal comes before a form is made. Asking for the view already in
  // place succeeds.
  EXPECT_FALSE(Right().ShowView(nullptr, 0, 0));
  EXPECT_FALSE(Right().ShowView(ViewClassOf<FormA>(), 1, 0));
  EXPECT_FALSE(Right().ShowView(ViewClassOf<FormA>(), 0, 1));
  EXPECT_EQ(FormA::made, 0);
  EXPECT_TRUE(Right().ShowView(List(), 0, 0));
}

TEST_F(MainFrameTest, RecreateViewsMakesVisibleFormsAnewAndDropsHiddenOnes) {
  Open();
  // FormB is shown first and then replaced, which leaves it kept but hidden, while FormA is
  // visible in the lower row. The two calls of RecreateViews below meet one case each.
  frame_->ShowRightPaneViews(ViewClassOf<FormB>(), nullptr);
  frame_->ShowRightPaneViews(List(), ViewClassOf<FormA>());
  CView* oldA = Right().GetPane(1);
  QCoreApplication::sendPostedEvents();

  Right().RecreateViews(ViewClassOf<FormA>());
  Right().RecreateViews(ViewClassOf<FormB>());
  QCoreApplication::sendPostedEvents();
  auto* newA = dynamic_cast<FormA*>(Right().GetPane(1));
  // oldA is only compared from here on, never followed, as the form it pointed to has been
  // replaced.
  ASSERT_NE(newA, nullptr);
  EXPECT_NE(newA, oldA);
  EXPECT_EQ(newA->initialUpdates, 1);
  EXPECT_EQ(FormA::made, 2);
  // A hidden form is dropped and not made anew.
  EXPECT_EQ(Right().FindHiddenView(ViewClassOf<FormB>()), nullptr);
  EXPECT_EQ(Right().GetKeptViews().size(), 2u);  // the list and the new form
}

// A remembered height that no longer fits gives the 100-pixel row: the upper one on the right, the
// lower one (the monitor) below. None (0) is below either row's least height: 100 pixels as well.
TEST_F(MainFrameTest, RememberedHeightsAreUsedWhileTheyFit) {
  struct Case {
    LONG remembered;
    bool fits;
  };
  for (const Case& c : {Case{150, true}, Case{5000, false}, Case{0, false}}) {
    SCOPED_TRACE(c.remembered);
    GetPositionOpt().RghtSpltYSize = c.remembered;
    GetPositionOpt().SpltYSize = c.remembered;
    Open();
    // Taken while the right side has one row, so it is the whole height that both rows and the bar
    // between them must add up to.
    const int rightHeight = Right().height();
    // Taken before the monitor opens, so it is the height the two lower-splitter rows will share.
    const int upperHeight = frame_->GetMonitorSplitter()->widget(0)->height();
    frame_->ShowRightPaneViews(List(), ViewClassOf<FormA>());
    EXPECT_EQ(Right().GetPane(0)->height(), c.fits ? c.remembered : 100);
    EXPECT_EQ(Right().GetPane(0)->height() + Right().handleWidth() + Right().GetPane(1)->height(), rightHeight);

    frame_->ShowMonitorPane();
    CMonitorSplitterWnd& monitor = *frame_->GetMonitorSplitter();
    ASSERT_EQ(monitor.GetRowCount(), 2);
    ASSERT_NE(frame_->GetMonitorView(), nullptr);
    // With 5000 remembered, the upper part gets upperHeight - 100. The bar between comes out of
    // the remaining 100, which is why the monitor's height is checked as 100 less the handle's
    // width.
    EXPECT_EQ(monitor.widget(0)->height(), c.fits ? c.remembered : upperHeight - 100);
    if (!c.fits) {
      EXPECT_EQ(frame_->GetMonitorView()->height(), 100 - monitor.handleWidth());
    }
    // Each case needs a new window, since the remembered sizes are set before it opens. Null keeps
    // TearDown from deleting it twice.
    delete frame_;
    frame_ = nullptr;
  }
}

TEST_F(MainFrameTest, DraggedSplittersAndPlacementAreRemembered) {
  Open();
  frame_->ShowRightPaneViews(List(), ViewClassOf<FormA>());
  frame_->ShowMonitorPane();
  Drag(frame_->GetMainSplitter(), 1, 260);
  Drag(frame_->GetRightSplitter(), 1, 170);
  // This drag changes the height left for the right side, yet the 170 remembered for its upper row
  // must stay: only the bar the user drags updates its value.
  Drag(frame_->GetMonitorSplitter(), 1, 350);
  CPositionOpt& position = GetPositionOpt();
  EXPECT_EQ(position.SpltXSize, 260);
  EXPECT_EQ(position.RghtSpltYSize, 170);
  EXPECT_EQ(position.SpltYSize, 350);

  // A program's own split does not count as the user's.
  frame_->HideMonitorPane();
  frame_->ShowMonitorPane();
  EXPECT_EQ(position.SpltYSize, 350);

  frame_->setGeometry(60, 70, 700, 500);
  // The placement is read back only after the window is destroyed, as that is when it must be in
  // the options.
  delete frame_;
  frame_ = nullptr;
  EXPECT_EQ(position.XPos, 60);
  EXPECT_EQ(position.YPos, 70);
  EXPECT_EQ(position.XSize, 700);
  EXPECT_EQ(position.YSize, 500);
  EXPECT_EQ(position.Maximized, 0);

  // The other half of the round trip: a new window has to take up the placement and the tree's
  // width just stored.
  Open();
  EXPECT_EQ(frame_->geometry(), QRect(60, 70, 700, 500));
  EXPECT_EQ(frame_->GetTreeView()->width(), 260);
}

TEST_F(MainFrameTest, F6CyclesThroughTheOpenPanes) {
  Open();
  QApplication::setActiveWindow(frame_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame_));
  CView* tree = frame_->GetTreeView();
  CView* upper = Right().GetPane(0);
  // Presses F6 the given number of times and notes the active view after each press, so a whole
  // order is compared at once.
  const auto cycle = [this](Qt::KeyboardModifiers modifiers, int steps) {
    std::vector<CView*> seen;
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(frame_, Qt::Key_F6, modifiers);
      seen.push_back(frame_->GetActiveView());
    }
    return seen;
  };
  ASSERT_EQ(frame_->GetActiveView(), tree);
  // With two panes both directions give the same sequence; only the four panes below tell forward
  // from backward. Each full round ends on the tree, where the next one starts.
  EXPECT_EQ(cycle(Qt::NoModifier, 2), (std::vector<CView*>{upper, tree}));
  EXPECT_EQ(cycle(Qt::ShiftModifier, 2), (std::vector<CView*>{upper, tree}));

  frame_->ShowRightPaneViews(List(), ViewClassOf<FormA>());
  frame_->ShowMonitorPane();
  CView* lower = Right().GetPane(1);
  CView* monitor = frame_->GetMonitorView();
  EXPECT_EQ(cycle(Qt::NoModifier, 4), (std::vector<CView*>{upper, lower, monitor, tree}));
  EXPECT_EQ(cycle(Qt::ShiftModifier, 4), (std::vector<CView*>{monitor, lower, upper, tree}));

  // Closing the monitor while it is active leaves the tree active.
  cycle(Qt::ShiftModifier, 1);
  // One step back from the tree wraps round to the last pane, the monitor.
  ASSERT_EQ(frame_->GetActiveView(), monitor);
  frame_->HideMonitorPane();
  EXPECT_EQ(frame_->GetActiveView(), tree);
  EXPECT_EQ(frame_->GetMonitorView(), nullptr);
}

TEST_F(MainFrameTest, PaneChangesTheDocumentAsksForWaitForTheCurrentEvent) {
  Open();
  frame_->PostShowRightPane(List(), ViewClassOf<FormA>());
  // Posted after the pane change, so it is handled once the second row exists and can make the
  // form in it active. Both are still waiting at the next line, where there is one row.
  frame_->PostLevelSelected();
  EXPECT_EQ(Right().GetRowCount(), 1);
  QCoreApplication::sendPostedEvents(frame_);
  ASSERT_EQ(Right().GetRowCount(), 2);
  EXPECT_EQ(frame_->GetActiveView(), Right().GetPane(1));
}

TEST_F(MainFrameTest, NoCommandCanBeChosenWhileThePumpRunsDisabled) {
  Open();
  const auto enabled = [this] {
    CCmdUI ui(ID_NEXT_PANE);
    ui.DoUpdate(frame_, TRUE);
    return ui.m_bEnabled != FALSE;
  };
  // Starts as true, so the test fails if the queued call never runs inside the pump.
  bool enabledInside = true;
  QMetaObject::invokeMethod(frame_, [&] { enabledInside = enabled(); }, Qt::QueuedConnection);
  EXPECT_TRUE(frame_->PumpPendingMessages(true));
  EXPECT_FALSE(enabledInside);
  // The commands come back when the pump returns.
  EXPECT_TRUE(enabled());
}

TEST_F(MainFrameTest, StatusBarAndToolbars) {
  // The keyboard: Caps Lock and Scroll Lock on, Num Lock off.
  std::map<int, SHORT> keys = {{VK_CAPITAL, 1}, {VK_NUMLOCK, 0}, {VK_SCROLL, 1}};
  // The source reads keys by reference, so changing the map later changes the keyboard. It is set
  // before Open because the panes are checked with no idle update in between, and the former
  // source is put back below before keys goes out of scope.
  const KeyStateSource display = SetKeyStateSource([&keys](int key) { return keys[key]; });
  Open();
  for (UINT id : {ID_INDICATOR_OBJECTS, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
    ASSERT_NE(frame_->GetIndicatorPane(id), nullptr) << id;
  EXPECT_TRUE(frame_->GetIndicatorPane(ID_INDICATOR_OBJECTS)->text().isEmpty());
  const auto panes = [this] {
    std::vector<std::string> texts;
    for (UINT id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
      texts.push_back(frame_->GetIndicatorPane(id)->text().toStdString());
    return texts;
  };
  // Each key's pane shows its name while the key's lock is on, at its one width.
  EXPECT_EQ(panes(), (std::vector<std::string>{"CAP", "", "SCRL"}));
  // Measured while the pane is empty and compared once it shows NUM: a lock key must not shift the
  // panes beside it.
  const int width = frame_->GetIndicatorPane(ID_INDICATOR_NUM)->width();
  keys = {{VK_CAPITAL, 0}, {VK_NUMLOCK, 1}, {VK_SCROLL, 0}};
  // The panes follow the keyboard only when the idle update runs.
  frame_->OnIdleUpdateCmdUI();
  EXPECT_EQ(panes(), (std::vector<std::string>{"", "NUM", ""}));
  EXPECT_EQ(frame_->GetIndicatorPane(ID_INDICATOR_NUM)->width(), width);
  SetKeyStateSource(display);

  EXPECT_TRUE(frame_->GetStandardToolBar()->isVisible());
  EXPECT_FALSE(frame_->GetDataManipulationBar()->isVisible());
  std::vector<UINT> data;
  // A separator is written as 0, so one list checks the buttons, their order and their grouping.
  for (QAction* action : frame_->GetDataManipulationBar()->actions())
    data.push_back(action->isSeparator() ? 0 : action->data().toUInt());
  EXPECT_EQ(data, (std::vector<UINT>{200, 201, 40502, 203, 0, 40001, 0, 40000}));

  // The View menu's items show and hide the bars and are checked while they are visible.
  const auto checked = [this](UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(frame_, TRUE);
    // -1 stands for no check state set by a handler, which matches neither 0 nor 1.
    return ui.m_checked.value_or(-1);
  };
  struct Bar {
    UINT id;
    QWidget* widget;
  };
  for (const Bar& bar : {Bar{ID_VIEW_TOOLBAR, frame_->GetStandardToolBar()},
                         Bar{ID_VIEW_DATA_MANIPULATION, frame_->GetDataManipulationBar()},
                         Bar{ID_VIEW_STATUS_BAR, frame_->statusBar()}}) {
    SCOPED_TRACE(bar.id);
    // The bars start out differently, the standard one visible and the data one hidden, so the
    // loop tests the change from whatever state it finds, both hiding and showing.
    const bool before = bar.widget->isVisible();
    EXPECT_EQ(checked(bar.id), before ? 1 : 0);
    EXPECT_TRUE(frame_->ExecuteCommand(bar.id));
    EXPECT_EQ(bar.widget->isVisible(), !before);
    EXPECT_EQ(checked(bar.id), before ? 0 : 1);
  }
}

// Runs the whole program instead of a bare window, as what it checks has to last from one run to
// the next.
class MainFrameProgramTest : public ConfiguratorTest {};

using RightRowsTest = FrameUserTest;

TEST_F(RightRowsTest, ARowDraggedShutIsClosedAndItsKindStaysAway) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  CSettingsOpt& settings = GetSettingsOpt();
  // Closing a row writes these shared settings, so they are put back once the run is over.
  const BOOL list = settings.ListView;
  const BOOL details = settings.DetailsView;
  RunWith({}, [&] {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    chooser_.next = folder_.Path("plant.mdb");
    Choose({"File", "New"});
    const QString space = Tree()->model()->index(0, 0).data().toString();
    Click({space});
    Choose({"Edit", "New", "Port"});
    // Return takes the name as offered, which is why the port is found as NewPort below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
    Click({space, "NewPort"});
    CRightSplitterWnd& right = *Frame().GetRightSplitter();
    ASSERT_EQ(right.GetRowCount(), 2);
    ASSERT_EQ(right.GetPane(0), Frame().GetListView());

    // The bar dragged onto the top: the list's row goes, the form has the side.
    Drag(&right, right.indexOf(right.GetPane(1)), 0);
    Settle();
    EXPECT_EQ(right.GetRowCount(), 1);
    EXPECT_EQ(right.GetPane(0), Frame().GetDialogView());
    // The form takes over the space of the closed row instead of keeping the height it had.
    EXPECT_GT(right.GetPane(0)->height(), right.height() / 2);
    EXPECT_EQ(settings.ListView, 0);
    // Another level shows its form alone too.
    Click({space});
    // Leaving the level and coming back makes the window choose its panes again, which shows that
    // the setting, not just the closed row, keeps the list away.
    Click({space, "NewPort"});
    EXPECT_EQ(right.GetRowCount(), 1);
    EXPECT_EQ(Frame().GetListView(), nullptr);

    // The list back (Details, F10), then the bar dragged onto the bottom: the form's row goes.
    QTest::keyClick(Tree(), Qt::Key_F10);
    Settle();
    ASSERT_EQ(right.GetRowCount(), 2);
    EXPECT_EQ(settings.ListView, 1);
    // A splitter's handle has the index of the widget after it, so the lower pane's index names
    // the bar between the rows. The full height is the bottom end of the bar's way.
    Drag(&right, right.indexOf(right.GetPane(1)), right.height());
    Settle();
    EXPECT_EQ(right.GetRowCount(), 1);
    EXPECT_EQ(right.GetPane(0), Frame().GetListView());
    EXPECT_EQ(settings.DetailsView, 0);
    Click({space});
    Click({space, "NewPort"});
    EXPECT_EQ(Frame().GetDialogView(), nullptr);
  });
  settings.ListView = list;
  settings.DetailsView = details;
}

using ListColumnsTest = FrameUserTest;

// A column the user hid from View > Show/hide columns is offered there again and comes back.
TEST_F(ListColumnsTest, AHiddenColumnIsOfferedAgainAndShownBack) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    NewDatabase();
    // A failed assertion inside a helper leaves only that helper, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    Click({AddressSpace()});
    Choose({"Edit", "New", "Port"});
    Rename("Line");
    // Back to the level that holds the port, as the column looked for belongs to the list of
    // ports.
    Click({AddressSpace()});
    QMenu* view = nullptr;
    for (QAction* action : Frame().menuBar()->actions())
      if (QString(action->text()).remove('&') == "View") view = action->menu();
    ASSERT_NE(view, nullptr);
    // The entry's state as its update handlers set it.
    const auto state = [&](const QString& text) {
      QAction* popup = Entry(*view, "Show/hide columns");
      QAction* found = popup != nullptr && popup->menu() != nullptr ? Entry(*popup->menu(), text) : nullptr;
      EXPECT_NE(found, nullptr) << text.toStdString();
      CCmdUI ui(found != nullptr ? found->data().toUInt() : 0);
      if (found != nullptr) ui.DoUpdate(&Frame(), TRUE);
      // The pair is enabled, then checked; an entry whose handler set no check counts as
      // unchecked.
      return std::pair{ui.m_bEnabled != FALSE, ui.m_checked.value_or(FALSE) != FALSE};
    };
    // Whether the list's details show the column.
    const auto listed = [&] {
      Choose({"View", "Details"});
      // Looked up anew at each call, after Details has put the list into the view that has column
      // headers.
      QAbstractItemView* rows = ListRows();
      QHeaderView* header = rows != nullptr ? rows->findChild<QHeaderView*>() : nullptr;
      for (int section = 0; header != nullptr && section < header->count(); ++section)
        if (!header->isSectionHidden(section) &&
            header->model()->headerData(section, Qt::Horizontal).toString() == "Baud Rate")
          return true;
      // A hidden column, a missing header and no list at all give the same answer.
      return false;
    };
    ASSERT_EQ(state("Baud Rate"), std::pair(true, true));
    EXPECT_TRUE(listed());
    Choose({"View", "Show/hide columns", "Baud Rate"});
    // Still enabled though unchecked: this is what lets the user bring the column back.
    EXPECT_EQ(state("Baud Rate"), std::pair(true, false));
    EXPECT_FALSE(listed());
    Choose({"View", "Show/hide columns", "Baud Rate"});
    EXPECT_EQ(state("Baud Rate"), std::pair(true, true));
    EXPECT_TRUE(listed());
  });
  EXPECT_EQ(code, 0);
}

TEST_F(MainFrameProgramTest, TheToolbarsAreShownAsTheUserLeftThem) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  const auto bars = [this] {
    // Fetched inside each run, because the bars belong to that run's main window.
    auto& frame = static_cast<CMainFrame&>(*app_.GetMainWnd());
    return std::pair{frame.GetStandardToolBar(), frame.GetDataManipulationBar()};
  };
  EXPECT_EQ(RunWith({line1}, [&] {
              auto [standard, data] = bars();
              EXPECT_TRUE(standard->isVisible());
              EXPECT_FALSE(data->isVisible());
              // The menu item and the button are one action.
              EXPECT_EQ(app_.GetMainWnd()->GetAction(ID_FILE_NEW), standard->actions().front());
              // Both bars are turned against their starting state, so the second run cannot pass
              // by showing the defaults.
              standard->hide();
              data->show();
            }),
            0);
  // A second run on the same database, with a new window: only what the first run stored can make
  // the bars differ.
  EXPECT_EQ(RunWith({line1}, [&] {
              auto [standard, data] = bars();
              EXPECT_FALSE(standard->isVisible());
              EXPECT_TRUE(data->isVisible());
            }),
            0);
}

}  // namespace
}  // namespace quarnel::test
