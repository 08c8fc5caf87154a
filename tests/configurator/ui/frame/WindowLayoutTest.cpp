// The window as a person first sees it and later finds it again: every form readable below the
// list at the usual sizes, the first start at the default placement with the list's default
// height, the tree and the list columns wide enough for their names, and then each as the user
// left it.

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "configurator/ui/forms/PortView.h"
#include "configurator/ui/frame/MainFrame.h"
#include "configurator/ui/views/OPCListView.h"
#include "configurator/ui/app/SplashWnd.h"
#include "configurator/ui/forms/TagView.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/ui/frame/FrameUser.h"
#include "tests/configurator/ui/frame/LayoutProbe.h"

namespace quarnel::test {
namespace {

class WindowLayoutTest : public ConfiguratorTest {
 protected:
  CMainFrame& Frame() const { return *static_cast<CMainFrame*>(app_.GetMainWnd()); }
  QTreeView& Tree() const { return *Frame().GetTreeView()->findChild<QTreeView*>(); }
  QHeaderView& ListHeader() const {
    return *static_cast<COPCListView*>(Frame().GetListView())->GetDetailsView()->header();
  }
  // The program's start: the splash gone, what the opening posted done.
  static void Settle() {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    QApplication::processEvents();
  }
  // The tree's first row chosen by the keyboard: the list shows its children.
  void SelectFirstLevel() const {
    Tree().setFocus();
    QTest::keyClick(&Tree(), Qt::Key_Home);
    QApplication::processEvents();
  }
  // Each name of the tree's top rows would still fit three levels deeper (port, device, folder):
  // at the default width this toolkit's fonts cut them off.
  void ExpectTheTopNamesFit() const {
    const QTreeView& tree = Tree();
    ASSERT_GT(tree.model()->rowCount(), 0);
    for (int row = 0; row < tree.model()->rowCount(); ++row) {
      const QString name = tree.model()->index(row, 0).data().toString();
      EXPECT_LE(tree.indentation() * 4 + tree.iconSize().width() + tree.fontMetrics().horizontalAdvance(name),
                tree.viewport()->width())
          << name.toStdString();
    }
  }
  NextPathChooser chooser_;
};

// The object forms, by the class names the schema gives its tables.
const char* const kForms[] = {"CPortView",         "CDeviceView",           "CFolder1View",
                              "CTemplateFolderRootView", "CTemplateFolderView", "CDataItemView",
                              "CTemplate2DataItemView",  "CDeviceParametersView", "CConversionView",
                              "CSignalView",       "CLimitAlarmView",       "CDigitalAlarmView"};

TEST_F(WindowLayoutTest, EveryFormIsReadableBelowTheListOfTheFirstSplit) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  RunWith({line1}, [&] {
    Settle();
    const QSize firstStart = Frame().size();
    for (const QSize size : {QSize(1024, 768), firstStart}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      Frame().resize(size);
      // The list alone again: the first form at this size splits the right-hand side anew.
      Frame().ShowRightPaneViews(Frame().GetListViewClass(), nullptr);
      for (const char* name : kForms) {
        SCOPED_TRACE(name);
        // As the document asks for the selection's panes: the list above, the form below.
        Frame().ShowRightPaneViews(Frame().GetListViewClass(), Frame().FindViewClass(name));
        QApplication::processEvents();
        CView* form = Frame().GetDialogView();
        ASSERT_NE(form, nullptr);
        for (const std::string& fault : LayoutFaults(*form)) ADD_FAILURE() << fault;
        for (const std::string& fault : UnreachableContents(*form)) ADD_FAILURE() << fault;
        // Apply stays in sight however long the form.
        QWidget* apply = FindControl(form, CTagView::kApplyButton);
        ASSERT_NE(apply, nullptr);
        EXPECT_TRUE(form->rect().contains(QRect(apply->mapTo(form, QPoint(0, 0)), apply->size())));
        // No list height remembered: the list row has the least height of the row above a form.
        EXPECT_EQ(Frame().GetListView()->height(), Frame().GetMinLowerPaneHeight());
      }
    }
  });
}

TEST_F(WindowLayoutTest, TheFirstStartTakesTheDefaultPlacementFitsTheNamesThenTheWindowIsAsLeft) {
  const std::wstring line1 = folder_.Database("line1.mdb");
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect left(QPoint(40, 30), screen.size() * 9 / 10);
  int cutColumn = -1;
  boxes_.Answer(IDNO);
  RunWith({line1}, [&] {
    Settle();
    EXPECT_EQ(Frame().geometry(), QRect(50, 50, 640, 480));
    ExpectTheTopNamesFit();
    // A port of the first level: its form below the list, whose row has the least height of the
    // row above a form while none is remembered.
    ASSERT_NE(Add(RootRow("AddressSpaceRoot"), 200, L"Line"), nullptr);
    SelectFirstLevel();
    QTest::keyClick(&Tree(), Qt::Key_Right);
    QTest::keyClick(&Tree(), Qt::Key_Down);
    QApplication::processEvents();
    ASSERT_NE(dynamic_cast<CPortView*>(Frame().GetDialogView()), nullptr);
    EXPECT_EQ(Frame().GetListView()->height(), Frame().GetMinLowerPaneHeight());
    // The list of the first level's children: no header cut.
    SelectFirstLevel();
    QHeaderView& header = ListHeader();
    ASSERT_GT(header.count(), 1);
    for (int column = 0; column < header.count(); ++column)
      EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column))
          << header.model()->headerData(column, Qt::Horizontal).toString().toStdString();
    // The user's own choices: the window's place, the tree's width, a narrow column.
    Frame().setGeometry(left);
    Frame().GetMainSplitter()->setSizes({300, left.width() - 300});
    cutColumn = header.count() - 1;
    header.resizeSection(cutColumn, 30);
    QApplication::processEvents();
  });
  ASSERT_GE(cutColumn, 0);
  boxes_.Answer(IDNO);
  RunWith({line1}, [&] {
    Settle();
    EXPECT_EQ(Frame().geometry(), left);
    EXPECT_EQ(Frame().GetTreeView()->width(), 300);
    SelectFirstLevel();
    EXPECT_EQ(ListHeader().sectionSize(cutColumn), 30);
  });
}

TEST_F(WindowLayoutTest, AFirstStartWithoutADatabaseFitsTheTreeToTheFirstOneMade) {
  boxes_.Answer(IDNO);
  RunWith({}, [&] {
    Settle();
    ASSERT_EQ(Tree().model()->rowCount(), 0);
    chooser_.next = folder_.Path("new.mdb");
    Frame().activateWindow();
    QTest::keyClick(&Frame(), Qt::Key_N, Qt::ControlModifier);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(chooser_.asked, 1);
    ExpectTheTopNamesFit();
  });
}

TEST_F(WindowLayoutTest, BothToolBarsShowEveryButtonAsAPictureWithItsNameAt1024x768) {
  // The buttons in order, by the names their tooltips give.
  const std::vector<std::string> standard = {"New", "Open", "Import All", "Export All", "Back", "Forward",
                                             "Up One Level", "Cut", "Copy", "Paste", "Large Icons", "Small Icons",
                                             "List", "Details", "Dialog view", "Global Refresh", "Monitor view",
                                             "About"};
  const std::vector<std::string> data = {"New 'Port'", "New 'Device'", "New 'Folder'", "New 'Data Item'",
                                         "Multiply", "Delete"};
  const std::wstring line1 = folder_.Database("line1.mdb");
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  RunWith({line1}, [&] {
    Settle();
    QToolBar* dataBar = Frame().GetDataManipulationBar();
    ASSERT_NE(dataBar, nullptr);
    EXPECT_TRUE(dataBar->isHidden()) << "the second bar shows from the start";
    Frame().resize(1024, 768);
    ASSERT_TRUE(Frame().ExecuteCommand(ID_VIEW_DATA_MANIPULATION));
    QApplication::processEvents();
    for (const auto& [bar, names] : {std::pair{Frame().GetStandardToolBar(), standard}, std::pair{dataBar, data}}) {
      SCOPED_TRACE(bar->windowTitle().toStdString());
      ASSERT_TRUE(bar->isVisible());
      const auto* more = bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
      EXPECT_TRUE(more == nullptr || !more->isVisible()) << "buttons left in the overflow menu";
      std::vector<std::string> shown;
      for (QAction* action : bar->actions()) {
        if (action->isSeparator()) continue;
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        shown.push_back(button->toolTip().toStdString());
        SCOPED_TRACE(shown.back());
        EXPECT_TRUE(button->isVisible() && bar->rect().contains(button->geometry())) << "not whole in the bar";
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // A picture with something drawn in it.
        const QImage picture = action->icon().pixmap(16, 16).toImage();
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y)
          for (int x = 0; x < picture.width(); ++x) drawn += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
        EXPECT_GT(drawn, 16) << "no picture";
      }
      EXPECT_EQ(shown, names);
    }
  });
}

}  // namespace
}  // namespace quarnel::test
