// A paste whose commit fails, as a user meets it: another program reads the database past the
// wait; a box says why, and the tree shows only what the database holds, still at the level the
// user was on.

#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

using FailedCommitTest = FrameUserTest;

TEST_F(FailedCommitTest, APasteThatCannotBeStoredIsSaidAndTheTreeShowsWhatIsStored) {
  boxes_.Answer(IDOK);  // the failure
  boxes_.Answer(IDNO);  // not made the runtime's database on the way out
  const int code = RunWith({}, [&] {
    StartWorking();
    MakePlant();
    if (HasFatalFailure()) return;
    const QString space = AddressSpace();
    const std::string path = platform::text::ToUtf8(Document()->GetPathName());
    Click({space, "Line", "Plc", "Tanks"});
    Choose({"Edit", "Copy"});
    Click({space, "Line", "Plc"});
    {
      CHeldReader reader(path);
      Choose({"Edit", "Paste"});
    }
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    const std::string text = platform::text::ToUtf8(boxes_.Boxes()[0].text);
    EXPECT_EQ(text.rfind("The changes could not be stored in the configuration database '" + path +
                             "' and have been undone; the views show what the database holds.\n\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("database is locked"), std::string::npos) << text;
    EXPECT_EQ(boxes_.Boxes()[0].type, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(Names("Folders"), "Tanks;");
    EXPECT_FALSE(Find({space, "Line", "Plc", "Copy_of_Tanks"}).isValid());
    EXPECT_TRUE(Find({space, "Line", "Plc", "Tanks", "Level"}).isValid());
    EXPECT_EQ(Tree()->currentIndex(), Find({space, "Line", "Plc"}));
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace quarnel::test
