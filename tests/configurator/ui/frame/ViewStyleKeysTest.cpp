// The list's view styles chosen by their keys in the real main window: each shows the same rows
// with the same selection; only choosing another level fills the list anew.

#include <QLabel>

#include "configurator/ui/app/resource.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

class ViewStyleKeysTest : public FrameUserTest {
 protected:
  // The names of the selected rows, each followed by ";".
  std::string SelectedNames() const {
    QAbstractItemView* rows = ListRows();
    if (rows == nullptr) return "no list";
    std::string names;
    for (int row = 0; row < rows->model()->rowCount(); ++row) {
      const QModelIndex index = rows->model()->index(row, 0);
      if (rows->selectionModel()->isSelected(index)) names += index.data().toString().toStdString() + ";";
    }
    return names;
  }
};

TEST_F(ViewStyleKeysTest, EachStyleKeepsTheRowsAndTheirSelection) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    ASSERT_NE(ShowTanks(), nullptr);
    const QStringList tanks{AddressSpace(), "Line", "Plc", "Tanks"};
    TreeKey(Qt::Key_I, Qt::ControlModifier);
    Rename("Flow");
    Click(tanks);
    QAbstractItemView* rows = ListRows();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->model()->rowCount(), 2);
    const QModelIndex level = rows->model()->index(1, 0);
    ASSERT_EQ(level.data().toString().toStdString(), "Level");
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(level).center());
    Settle();
    ASSERT_EQ(SelectedNames(), "Level;");

    for (const Qt::Key key : {Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10}) {
      SCOPED_TRACE(QKeySequence(key).toString().toStdString());
      QTest::keyClick(ListRows(), key);
      Settle();
      EXPECT_EQ(SelectedNames(), "Level;");
      Frame().OnIdleUpdateCmdUI();
      EXPECT_EQ(Frame().GetIndicatorPane(ID_INDICATOR_OBJECTS)->text().toStdString(), "1 Object(s) selected");
    }

    // Another level, and back: the list is filled anew.
    Click({AddressSpace(), "Line", "Plc"});
    Click(tanks);
    EXPECT_EQ(SelectedNames(), "");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
