// New objects made as a user makes them, on a database made by File > New: the Edit menu's New
// popup, the tree's and the list's context menus, the keys and the Data Manipulation toolbar. Each
// new object shows up with its name ready to type, and what is typed is stored.

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <functional>

#include "configurator/ui/OPCMainFrame.h"
#include "configurator/ui/SplashWnd.h"
#include "configurator/ui/TagView.h"
#include "configurator/ui/resource.h"
#include "platform/ui/core/FileChooser.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/ConfiguratorFixture.h"

namespace quarnel::test {
namespace {

// Answers the next file dialog with a path.
class NextPathChooser : public IFileChooser {
 public:
  NextPathChooser() : previous_(SetFileChooser(this)) {}
  ~NextPathChooser() override { SetFileChooser(previous_); }
  BOOL ChooseFileToOpen(const std::wstring&, const std::wstring&, std::wstring&) override { return FALSE; }
  BOOL ChooseFile(CFileDialogRequest& request) override {
    if (next.empty()) return FALSE;
    request.path = next;
    next.clear();
    return TRUE;
  }
  std::wstring next;

 private:
  IFileChooser* previous_;
};

class InsertCommandsTest : public ConfiguratorTest {
 protected:
  COPCMainFrame& Frame() const { return *static_cast<COPCMainFrame*>(app_.GetMainWnd()); }
  QTreeView* Tree() const { return Frame().GetTreeView()->findChild<QTreeView*>(); }

  // Lets what the command posted run, and gives the window back its activation as the window
  // system does once a popup has closed.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    Frame().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Frame()));
  }

  static QAction* Entry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
      if (action->isVisible() && QString(action->text()).remove('&').section('\t', 0, 0) == text) return action;
    return nullptr;
  }

  // Clicks through the open popup menu: each text names the entry to click in the menu the one
  // before opened.
  void ClickThrough(QMenu* menu, const QStringList& texts) {
    for (const QString& text : texts) {
      ASSERT_NE(menu, nullptr) << text.toStdString();
      QTRY_VERIFY(menu->isVisible());
      QAction* action = Entry(*menu, text);
      QStringList offered;
      for (const QAction* entry : menu->actions()) offered << entry->text();
      ASSERT_NE(action, nullptr) << text.toStdString() << " not in " << offered.join('|').toStdString();
      ASSERT_TRUE(action->isEnabled()) << text.toStdString();
      // The click may rebuild the menus: the popup it opens is taken first.
      QMenu* next = action->menu();
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      menu = next;
    }
  }

  // Clicks the menu bar's top entry, then the entries below it.
  void Choose(const QStringList& path) {
    QMenuBar* bar = Frame().menuBar();
    QAction* top = nullptr;
    for (QAction* action : bar->actions())
      if (QString(action->text()).remove('&') == path.front()) top = action;
    ASSERT_NE(top, nullptr) << path.front().toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    ClickThrough(top->menu(), path.mid(1));
    Settle();
  }

  // A context menu runs in its own loop: its entries are clicked from inside it.
  void ClickInContextMenu(const QStringList& texts, const std::function<void()>& open) {
    bool reached = false;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      reached = menu != nullptr;
      if (menu == nullptr) return;
      ClickThrough(menu, texts);
      // A failed step leaves the menu open: closed, so that the test goes on.
      if (QWidget* open = QApplication::activePopupWidget()) open->close();
    });
    open();
    Settle();
    EXPECT_TRUE(reached) << "no context menu";
  }

  // A right click as the window system gives it: the menu is asked for as the button goes down.
  static void RightClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::RightButton, {}, at);
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &context);
    QTest::mouseRelease(widget, Qt::RightButton, {}, at);
  }

  QModelIndex Find(const QStringList& path) const {
    QModelIndex parent;
    for (const QString& name : path) {
      if (parent.isValid()) Tree()->expand(parent);
      QModelIndex found;
      for (int row = 0; row < Tree()->model()->rowCount(parent); ++row)
        if (Tree()->model()->index(row, 0, parent).data().toString() == name)
          found = Tree()->model()->index(row, 0, parent);
      if (!found.isValid()) return {};
      parent = found;
    }
    return parent;
  }

  QPoint At(const QStringList& path) {
    const QModelIndex index = Find(path);
    EXPECT_TRUE(index.isValid()) << path.join('/').toStdString();
    Tree()->scrollTo(index);
    return Tree()->visualRect(index).center();
  }

  void Click(const QStringList& path) {
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, At(path));
    Settle();
  }

  // The name the new object shows, ready to be typed over; types name and Enter.
  QString Rename(const QString& name) {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (edit == nullptr) {
      ADD_FAILURE() << "no name to type";
      return {};
    }
    const QString shown = edit->selectedText();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
    return shown;
  }

  std::string Names(const std::string& table) const {
    return Rows(platform::text::ToUtf8(Document()->GetPathName()), "SELECT Name FROM " + table + " ORDER BY Name");
  }

  NextPathChooser chooser_;
};

TEST_F(InsertCommandsTest, EachPlaceMakesTheObjectReadyToNameAndStoresIt) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    if (CSplashWnd* splash = CSplashWnd::Instance()) splash->HideSplashScreen();
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    chooser_.next = folder_.Path("plant.mdb");
    Choose({"File", "New"});
    ASSERT_TRUE(Document()->IsConnected());
    const QString space = Tree()->model()->index(0, 0).data().toString();

    // The Edit menu's New popup offers what the current object holds.
    Click({space});
    Choose({"Edit", "New", "Port"});
    EXPECT_FALSE(Rename("Line").isEmpty());
    EXPECT_EQ(Names("Ports"), "Line;");

    // The tree's context menu, on an object that is not the current one.
    ClickInContextMenu({"New", "Device"}, [&] {
      RightClick(Tree()->viewport(), At({space, "Line"}));
    });
    EXPECT_FALSE(Rename("Plc").isEmpty());
    EXPECT_EQ(Names("Devices"), "Plc;");

    // The keys, in the tree.
    Click({space, "Line", "Plc"});
    QTest::keyClick(Tree(), Qt::Key_F, Qt::ControlModifier);
    Settle();
    EXPECT_FALSE(Rename("Tanks").isEmpty());
    EXPECT_EQ(Names("Folders"), "Tanks;");

    // The toolbar's button, once the bar is shown from the View menu.
    Click({space, "Line", "Plc", "Tanks"});
    Choose({"View", "Toolbars", "Data Manipulation Buttons"});
    QToolBar* data = Frame().findChild<QToolBar*>(QString::number(ID_VIEW_DATA_MANIPULATION));
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->isVisible());
    QAction* newItem = nullptr;
    for (QAction* action : data->actions())
      if (action->data().toUInt() == ID_NEW_DATA_ITEM) newItem = action;
    ASSERT_NE(newItem, nullptr);
    Frame().OnIdleUpdateCmdUI();
    ASSERT_TRUE(newItem->isEnabled());
    QTest::mouseClick(data->widgetForAction(newItem), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(Rename("Level").isEmpty());
    EXPECT_EQ(Names("DataItems"), "Level;");

    // The list's context menu, on its empty part.
    Click({space, "Line", "Plc", "Tanks"});
    CView* list = Frame().GetListView();
    ASSERT_NE(list, nullptr);
    QAbstractItemView* rows = nullptr;
    for (QAbstractItemView* view : list->findChildren<QAbstractItemView*>())
      if (view->isVisible() && qobject_cast<QHeaderView*>(view) == nullptr) rows = view;
    ASSERT_NE(rows, nullptr);
    ClickInContextMenu({"New", "Data Item"}, [&] {
      const QPoint empty(rows->viewport()->width() - 2, rows->viewport()->height() - 2);
      RightClick(rows->viewport(), empty);
    });
    EXPECT_FALSE(Rename("Pressure").isEmpty());
    EXPECT_EQ(Names("DataItems"), "Level;Pressure;");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
