// New objects made as a user makes them, on a database made by File > New: the Edit menu's New
// popup, the tree's and the list's context menus, the keys and the Data Manipulation toolbar. Each
// new object shows up with its name ready to type, and what is typed is stored.

#include <QToolBar>

#include "configurator/ui/forms/DataItemView.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

using InsertCommandsTest = FrameUserTest;

TEST_F(InsertCommandsTest, EachPlaceMakesTheObjectReadyToNameAndStoresIt) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    NewDatabase();
    const QString space = AddressSpace();

    // The Edit menu's New popup offers what the current object holds.
    Click({space});
    Choose({"Edit", "New", "Port"});
    EXPECT_EQ(Rename("Line").toStdString(), "NewPort");
    EXPECT_EQ(Names("Ports"), "Line;");

    // The tree's context menu, on an object that is not the current one.
    ClickInContextMenu({"New", "Device"}, [&] {
      RightClick(Tree()->viewport(), At({space, "Line"}));
    });
    EXPECT_EQ(Rename("Plc").toStdString(), "NewDevice");
    EXPECT_EQ(Names("Devices"), "Plc;");

    // The keys, in the tree.
    Click({space, "Line", "Plc"});
    QTest::keyClick(Tree(), Qt::Key_F, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(Rename("Tanks").toStdString(), "NewFolder");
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
    EXPECT_EQ(Rename("Level").toStdString(), "NewDataItem");
    EXPECT_EQ(Names("DataItems"), "Level;");

    // The list's context menu, on its empty part.
    Click({space, "Line", "Plc", "Tanks"});
    QAbstractItemView* rows = ListRows();
    ASSERT_NE(rows, nullptr);
    ClickInContextMenu({"New", "Data Item"}, [&] {
      const QPoint empty(rows->viewport()->width() - 2, rows->viewport()->height() - 2);
      RightClick(rows->viewport(), empty);
    });
    EXPECT_EQ(Rename("Pressure").toStdString(), "NewDataItem");
    EXPECT_EQ(Names("DataItems"), "Level;Pressure;");

    // A data item chosen in the tree, or opened from the list by a double click, shows its own form.
    const auto shown = [this] {
      if (dynamic_cast<CDataItemView*>(Frame().GetDialogView()) == nullptr) return QString();
      auto* name = qobject_cast<QLineEdit*>(FindControl(Frame().GetDialogView(), CTagView::kNameControl));
      return name != nullptr ? name->text() : QString();
    };
    Click({space, "Line", "Plc", "Tanks", "Level"});
    EXPECT_EQ(shown(), "Level");
    Click({space, "Line", "Plc", "Tanks"});
    rows = ListRows();
    ASSERT_NE(rows, nullptr);
    const QModelIndex pressure = rows->model()->index(1, 0);
    ASSERT_EQ(pressure.data().toString(), "Pressure");
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(pressure).center());
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(pressure).center());
    Settle();
    EXPECT_EQ(shown(), "Pressure");
  });
  EXPECT_EQ(code, 0);
}

// A new limit alarm definition is stored as offered: every default passes the form's limits, the
// severities' 1 to 1000 among them.
TEST_F(InsertCommandsTest, ANewLimitAlarmDefinitionIsStoredWithTheDefaultsAsOffered) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    NewDatabase();
    if (HasFatalFailure()) return;
    Click({"Alarm Definitions"});
    Choose({"Edit", "New", "Limit Alarm Definition"});
    EXPECT_EQ(Rename("Level").toStdString(), "New Limit Alarm Definition");
    EXPECT_TRUE(boxes_.Boxes().empty()) << platform::text::ToUtf8(boxes_.Boxes().front().text);
    EXPECT_EQ(Rows(platform::text::ToUtf8(Document()->GetPathName()),
                   "SELECT LoLoSeverity, LoSeverity, HiSeverity, HiHiSeverity FROM LimitAlarmDefinitions "
                   "WHERE Name = 'Level'"),
              "850|500|500|850;");
  });
  EXPECT_EQ(code, 0);
}

// A new object left unsaved for another row of the tree goes from the tree as from the document:
// no row is left behind that names nothing.
TEST_F(InsertCommandsTest, ANewObjectLeftForAnotherRowLeavesTheTree) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    NewDatabase();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    Click({space});
    Choose({"Edit", "New", "Port"});
    Rename("Line");
    Click({space, "Line"});
    QTest::keyClick(Tree(), Qt::Key_D, Qt::ControlModifier);
    Settle();
    ASSERT_TRUE(Find({space, "Line", "NewDevice"}).isValid());
    Click({space});
    EXPECT_EQ(Names("Devices"), "");
    EXPECT_FALSE(Find({space, "Line", "NewDevice"}).isValid());
    EXPECT_EQ(Tree()->model()->rowCount(Find({space, "Line"})), 0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
