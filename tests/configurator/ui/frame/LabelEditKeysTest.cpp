// The keys while a name is typed in place in the tree or the list: each reaches the name,
// none runs a command of the main window on the objects (delete, insert, refresh, the views), and
// F1, the help, is off as the program has no help file; once the name is taken or given up, the
// window's keys work again.

#include <QLineEdit>

#include "configurator/document/DocumentUIServices.h"
#include "configurator/document/OPCDocument.h"
#include "configurator/ui/app/resource.h"
#include "configurator/ui/frame/AcceleratorTable.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

class LabelEditKeysTest : public FrameUserTest {
 protected:
  QLineEdit* NameEdit() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }

  // The frame's keys sent to the open name edit: nothing but the name changes.
  void ExpectTheFramesKeysReachTheName() {
    QLineEdit* edit = NameEdit();
    ASSERT_NE(edit, nullptr) << "no name edit open";
    EXPECT_EQ(Frame().GetAcceleratorTable(), CAcceleratorTable::kLabelEdit);
    const size_t boxes = boxes_.Boxes().size();
    const std::string folders = Names("Folders");
    const std::string items = Names("DataItems");
    // The name shows whole and chosen: what is typed replaces it.
    QTest::keyClicks(edit, "Tank");
    struct Key {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{Qt::Key_Delete, Qt::ControlModifier}, {Qt::Key_I, Qt::ControlModifier},
                        {Qt::Key_F, Qt::ControlModifier},      {Qt::Key_T, Qt::ControlModifier},
                        {Qt::Key_F5, Qt::NoModifier},          {Qt::Key_F10, Qt::NoModifier},
                        {Qt::Key_F1, Qt::NoModifier}};
    for (const Key& key : keys) {
      SCOPED_TRACE(QKeySequence(key.key | key.modifiers).toString().toStdString());
      QTest::keyClick(edit, key.key, key.modifiers);
      Settle();
      ASSERT_EQ(NameEdit(), edit) << "the name edit closed";
      EXPECT_EQ(boxes_.Boxes().size(), boxes) << "a box was asked";
      EXPECT_EQ(Names("Folders"), folders);
      EXPECT_EQ(Names("DataItems"), items);
    }
  }

  // Ctrl+Del on the current object asks whether to delete it again (answered No).
  void ExpectTheFramesKeysWork() {
    EXPECT_EQ(Frame().GetAcceleratorTable(), CAcceleratorTable::kFrame);
    const size_t boxes = boxes_.Boxes().size();
    boxes_.Answer(IDNO);
    QTest::keyClick(Tree(), Qt::Key_Delete, Qt::ControlModifier);
    Settle();
    ASSERT_EQ(boxes_.Boxes().size(), boxes + 1) << "Ctrl+Del asked nothing";
    EXPECT_NE(boxes_.Boxes().back().text.find(L"delete"), std::wstring::npos);
  }
};

TEST_F(LabelEditKeysTest, KeysTypedIntoANameReachTheNameAndTheWindowsKeysComeBackAfter) {
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    const QString space = AddressSpace();

    // A data item renamed in the tree with Ctrl+R, given up with Escape.
    Click({space, "Line", "Plc", "Tanks", "Level"});
    QTest::keyClick(Tree(), Qt::Key_R, Qt::ControlModifier);
    Settle();
    ExpectTheFramesKeysReachTheName();
    QTest::keyClick(NameEdit(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Names("DataItems"), "Level;");
    Tree()->setFocus();
    ExpectTheFramesKeysWork();

    // A folder renamed from the tree's context menu, the name taken with Return.
    Click({space, "Line", "Plc", "Tanks"});
    ClickInContextMenu({"Rename"}, [&] { RightClick(Tree()->viewport(), At({space, "Line", "Plc", "Tanks"})); });
    ExpectTheFramesKeysReachTheName();
    QTest::keyClick(NameEdit(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(Names("Folders"), "Tank;");
    Tree()->setFocus();
    ExpectTheFramesKeysWork();
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

// A name typed in place in the list, which the document asks the list for with command 40003 (no
// step of the user's opens it: each kind of object has a form, where a new object is named). The
// frame's keys reach the name, the row and the database stay as they were, and Return takes it.
TEST_F(LabelEditKeysTest, KeysTypedIntoANameInTheListReachTheName) {
  const int code = RunWith({}, [&] {
    StartWorking();
    QAbstractItemView* rows = ShowTanks();
    ASSERT_NE(rows, nullptr);
    // The list's rows by name, each followed by ";".
    const auto names = [&] {
      std::string texts;
      for (int row = 0; row < rows->model()->rowCount(); ++row)
        texts += rows->model()->index(row, 0).data().toString().toStdString() + ";";
      return texts;
    };
    // The row's menu makes it the context item; left without a choice.
    EXPECT_TRUE(InContextMenu([](QMenu&) {}, [&] {
      RightClick(rows->viewport(), rows->visualRect(rows->model()->index(0, 0)).center());
    }));
    GetDocumentUIServices()->PostCommand(COPCDocument::kCommandRename, ECommandTarget::kListView);
    Settle();
    ASSERT_TRUE(NameEdit() != nullptr && rows->isAncestorOf(NameEdit())) << "no name edit open in the list";
    ExpectTheFramesKeysReachTheName();
    EXPECT_EQ(names(), "Level;");
    QTest::keyClick(NameEdit(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(Names("DataItems"), "Tank;");
    EXPECT_EQ(names(), "Tank;");
    Tree()->setFocus();
    ExpectTheFramesKeysWork();
    boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
