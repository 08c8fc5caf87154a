// Back and Forward as a user reaches them: the keys step through the levels chosen in the tree,
// the tree follows, and a deleted level leaves the history. An entry that names a view gives the
// keys back to that view.

#include "configurator/document/OPCDocument.h"
#include "configurator/ui/app/resource.h"
#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

class HistoryKeysTest : public FrameUserTest {
 protected:
  void Back() { TreeKey(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier); }
  void Forward() { TreeKey(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier); }
  // The name the tree shows selected.
  QString Selected() const { return Tree()->currentIndex().data().toString(); }
  bool Enabled(UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(&Frame(), TRUE);
    return ui.m_bEnabled != FALSE;
  }
};

TEST_F(HistoryKeysTest, TheKeysStepThroughTheLevelsChosenAndForgetADeletedOne) {
  boxes_.Answer(IDYES);  // delete Plc
  boxes_.Answer(IDNO);   // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    Click({space});
    Click({space, "Line"});
    Click({space, "Line", "Plc"});
    Click({space, "Line", "Plc", "Tanks"});
    EXPECT_FALSE(Enabled(ID_GO_FORWARD));

    Back();
    EXPECT_EQ(Selected(), "Plc");
    Back();
    EXPECT_EQ(Selected(), "Line");
    Forward();
    EXPECT_EQ(Selected(), "Plc");
    EXPECT_TRUE(Enabled(ID_GO_FORWARD));

    // A level chosen after stepping back drops the later ones.
    Click({space, "Line"});
    EXPECT_FALSE(Enabled(ID_GO_FORWARD));

    // Plc deleted: its entries and its folder's go, Back visits only what is left.
    Click({space, "Line", "Plc"});
    TreeKey(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_FALSE(Find({space, "Line", "Plc"}).isValid());
    QStringList visited;
    for (int step = 0; step < 10 && Enabled(ID_GO_BACK); ++step) {
      Back();
      visited << Selected();
    }
    EXPECT_FALSE(Enabled(ID_GO_BACK));
    ASSERT_FALSE(visited.isEmpty());
    EXPECT_EQ(visited.back(), space);
    for (const QString& name : visited) EXPECT_TRUE(name == space || name == "Line") << name.toStdString();
  });
  EXPECT_EQ(code, 0);
}

// An entry visited in the list (kind 1) makes the list the active view when the tree is, one
// visited in the tree (kind 2) the tree when the list is; from any other pane, or without a kind,
// the active view stays. The level selection gives its entries no kind, so no step of the user's
// goes to such an entry: the test goes to one itself, from the pane the user moved to with F6.
TEST_F(HistoryKeysTest, AnEntrysViewKindTakesTheKeysBetweenTheTreeAndTheList) {
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    ASSERT_NE(ShowTanks(), nullptr);
    CView* tree = Frame().GetTreeView();
    CView* list = Frame().GetListView();
    CView* form = Frame().GetDialogView();
    ASSERT_TRUE(list != nullptr && form != nullptr) << "the folder shows no list above its form";
    const DWORD tanks = Document()->GetCurrentLevel();
    const auto moveTo = [&](CView* pane) {
      for (int step = 0; step < 4 && Frame().GetActiveView() != pane; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        Settle();
      }
    };
    struct Case {
      const char* name;
      CView* from;
      int kind;
      CView* active;
    };
    const Case cases[] = {
        {"tree, kind list", tree, COPCDocument::kViewKindList, list},
        {"list, kind tree", list, COPCDocument::kViewKindTree, tree},
        {"tree, kind tree", tree, COPCDocument::kViewKindTree, tree},
        {"list, kind list", list, COPCDocument::kViewKindList, list},
        {"list, no kind", list, COPCDocument::kViewKindNone, list},
        {"form, kind list", form, COPCDocument::kViewKindList, form},
        {"form, kind tree", form, COPCDocument::kViewKindTree, form},
    };
    for (const Case& test : cases) {
      SCOPED_TRACE(test.name);
      moveTo(test.from);
      ASSERT_EQ(Frame().GetActiveView(), test.from);
      EXPECT_TRUE(Document()->GoToHistoryEntry({tanks, test.kind}));
      Settle();
      EXPECT_EQ(Frame().GetActiveView(), test.active);
      QWidget* focus = QApplication::focusWidget();
      EXPECT_TRUE(focus != nullptr && (focus == test.active || test.active->isAncestorOf(focus)))
          << "the keys are not in the active view";
      EXPECT_EQ(Document()->GetCurrentLevel(), tanks);
    }
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
