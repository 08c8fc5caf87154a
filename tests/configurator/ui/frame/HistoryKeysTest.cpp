// Back and Forward as a user reaches them: the keys step through the levels chosen in the tree,
// the tree follows, and a deleted level leaves the history.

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

}  // namespace
}  // namespace quarnel::test
