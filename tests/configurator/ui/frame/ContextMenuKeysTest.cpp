// The list's context menu asked for from the keyboard, the Menu key or Shift+F10: the menu of the
// level the list shows, at the list's top-left corner, whatever row is selected and in every view
// mode; only the mouse picks a row, and gets that row's menu where it points. The tree's, from the
// keyboard: the selected object's menu at its label, the row scrolled into sight first.

#include <QLabel>
#include <QScrollBar>
#include <string>

#include "configurator/ui/app/resource.h"
#include "configurator/ui/views/OPCListView.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

class ContextMenuKeysTest : public FrameUserTest {
 protected:
  struct Shown {
    std::string menu;  // its object name: the menu's resource id
    std::string at;    // "x,y" on the screen
    bool rename = false;  // it offers Rename, a row's command
  };

  static std::string Text(QPoint point) { return std::to_string(point.x()) + "," + std::to_string(point.y()); }

  // The menu open brings up, as it shows; an empty name when none came up.
  Shown MenuOf(const std::function<void()>& open) {
    Shown shown;
    InContextMenu(
        [&](QMenu& menu) {
          shown.menu = menu.objectName().toStdString();
          shown.at = Text(menu.pos());
          shown.rename = Entry(menu, "Rename") != nullptr;
        },
        open);
    return shown;
  }

  // What the status bar says of the list's selection.
  std::string Selected() const {
    Frame().OnIdleUpdateCmdUI();
    return Frame().GetIndicatorPane(ID_INDICATOR_OBJECTS)->text().toStdString();
  }

  std::string ListCorner() const {
    QAbstractItemView* rows = ListRows();
    return Text(rows->mapToGlobal(rows->contentsRect().topLeft()));
  }
};

TEST_F(ContextMenuKeysTest, TheKeyboardAsksForTheLevelsMenuAtTheListsCornerTheMouseForTheRowsMenu) {
  const std::string level = std::to_string(COPCListView::kMenuLevel);
  const std::string row = std::to_string(COPCListView::kMenuRow);
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    QAbstractItemView* rows = ShowTanks();
    ASSERT_NE(rows, nullptr);

    // The row clicked, selected and with the focus; then each key. Large icons (F7) put the row
    // at the corner where the menu opens: still no row counts.
    for (const bool icons : {false, true}) {
      SCOPED_TRACE(icons ? "large icons" : "details");
      if (icons) {
        QTest::keyClick(rows, Qt::Key_F7);
        Settle();
      }
      rows = ListRows();
      ASSERT_NE(rows, nullptr);
      QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
      Settle();
      ASSERT_EQ(Selected(), "1 Object(s) selected");
      ASSERT_TRUE(rows->hasFocus());
      for (const bool shiftF10 : {false, true}) {
        SCOPED_TRACE(shiftF10 ? "Shift+F10" : "Menu");
        const Shown shown = MenuOf([&] {
          if (shiftF10)
            QTest::keyClick(rows, Qt::Key_F10, Qt::ShiftModifier);
          else
            MenuKey();
        });
        EXPECT_EQ(shown.menu, level);
        EXPECT_EQ(shown.at, ListCorner());
        EXPECT_FALSE(shown.rename);
        EXPECT_EQ(Selected(), "1 Object(s) selected") << "the selection stays";
      }
    }

    // The mouse on the row: the row's menu where it points.
    const QPoint at = rows->visualRect(rows->model()->index(0, 0)).center();
    const Shown shown = MenuOf([&] { RightClick(rows->viewport(), at); });
    EXPECT_EQ(shown.menu, row);
    EXPECT_EQ(shown.at, Text(rows->viewport()->mapToGlobal(at)));
    EXPECT_TRUE(shown.rename);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ContextMenuKeysTest, TheTreesKeyboardMenuIsTheSelectedObjectsAtItsLabelScrolledIntoSight) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    // The tree pane widened by its split bar: its rows reach well past their labels.
    Drag(Frame().GetMainSplitter(), 1, 320);
    const QStringList level{AddressSpace(), "Line", "Plc", "Tanks", "Level"};
    Click(level);
    QTreeView* tree = Tree();
    tree->expandAll();
    Settle();
    // The selected row scrolled out of sight, as the wheel leaves it.
    QScrollBar* bar = tree->verticalScrollBar();
    bar->setValue(bar->maximum());
    Settle();
    const QModelIndex selected = tree->currentIndex();
    ASSERT_EQ(selected.data().toString().toStdString(), "Level");
    ASSERT_FALSE(tree->viewport()->rect().intersects(tree->visualRect(selected))) << "the tree is not long enough";

    for (const bool shiftF10 : {false, true}) {
      SCOPED_TRACE(shiftF10 ? "Shift+F10" : "Menu");
      bar->setValue(bar->maximum());
      Settle();
      tree->setFocus();
      QPoint at;
      bool rename = false;
      const bool shown = InContextMenu(
          [&](QMenu& menu) {
            at = menu.pos();
            rename = Entry(menu, "Rename") != nullptr;
          },
          [&] {
            if (shiftF10)
              QTest::keyClick(tree, Qt::Key_F10, Qt::ShiftModifier);
            else
              MenuKey();
          });
      ASSERT_TRUE(shown) << "no menu";
      EXPECT_TRUE(rename);
      const QRect row = tree->visualRect(tree->currentIndex());
      EXPECT_TRUE(tree->viewport()->rect().contains(row)) << "the row is out of sight";
      // At the row's short label, well left of the row's middle.
      const QPoint local = tree->viewport()->mapFromGlobal(at);
      EXPECT_TRUE(row.contains(local)) << local.x() << "," << local.y();
      EXPECT_LT(local.x(), row.center().x());
      EXPECT_EQ(Document()->GetContextItem(), Document()->GetCurrentItem());
    }
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
