// File > Save As and File > New on the open database, as a user reaches them: Save As never
// copies the open file onto itself and works on the copy it made; New onto the open database's
// own name replaces it with an empty one. New, Open and Save As ask for a form's change not
// applied as leaving the form does.

#include <QLineEdit>

#include "configurator/ui/forms/TagView.h"
#include "platform/ui/DataExchange.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/configurator/ui/frame/FrameUser.h"

namespace quarnel::test {
namespace {

class DatabaseFileCommandsTest : public FrameUserTest {
 protected:
  // The boxes shown since count boxes had been.
  std::vector<MessageBoxRecorder::Box> ShownSince(size_t count) const {
    return {boxes_.Boxes().begin() + static_cast<std::ptrdiff_t>(count), boxes_.Boxes().end()};
  }
  static std::string Utf8(const std::wstring& text) { return platform::text::ToUtf8(text); }

  // Runs work on a plant made through the menus, given its database's path.
  void OnPlant(const std::function<void(const std::wstring&)>& work) {
    const int code = RunWith({}, [&] {
      StartWorking();
      MakePlant();
      const std::wstring plant = Document()->GetPathName();  // a copy: the document's path changes
      if (!HasFatalFailure()) work(plant);
      boxes_.Answer(IDNO);  // not made the runtime's database on the way out
    });
    EXPECT_EQ(code, 0);
  }
};

TEST_F(DatabaseFileCommandsTest, SaveAsWorksOnTheCopyAndNeverCopiesTheOpenFileOntoItself) {
  OnPlant([&](const std::wstring& plant) {
    size_t before = boxes_.Boxes().size();
    chooser_.next = plant;
    Choose({"File", "Save As..."});
    auto shown = ShownSince(before);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Can't save file " + plant + L": The destination file is the same as the source file.");
    EXPECT_EQ(shown[0].type, UINT{MB_OK | MB_ICONSTOP});
    EXPECT_EQ(Document()->GetPathName(), plant);
    EXPECT_TRUE(Document()->IsConnected());

    // A name of another kind: asked to change it; No gives the copy up.
    const std::wstring text = folder_.Path("copy.txt");
    before = boxes_.Boxes().size();
    chooser_.next = text;
    boxes_.Answer(IDNO);
    Choose({"File", "Save As..."});
    shown = ShownSince(before);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
              L"Filename '" + text + L"' contains extension which is not allowed.\n\nDo you want to change it?");
    EXPECT_EQ(shown[0].type, UINT{MB_YESNO | MB_ICONQUESTION});
    EXPECT_EQ(shown[1].text, L"Can't save database as file '" + text + L"'.");
    EXPECT_EQ(Document()->GetPathName(), plant);
    EXPECT_FALSE(std::filesystem::exists(text));

    const std::wstring copy = folder_.Path("copy.mdb");
    before = boxes_.Boxes().size();
    chooser_.next = copy;
    Choose({"File", "Save As..."});
    EXPECT_EQ(ShownSince(before).size(), 0u);
    EXPECT_EQ(Document()->GetPathName(), copy);
    EXPECT_TRUE(Find({AddressSpace(), "Line", "Plc", "Tanks", "Level"}).isValid());
    Click({AddressSpace()});
    Choose({"Edit", "New", "Port"});
    Rename("Spare");
    EXPECT_EQ(Names("Ports"), "Line;Spare;");
    EXPECT_EQ(Rows(Utf8(plant), "SELECT Name FROM Ports ORDER BY Name"), "Line;");
  });
}

TEST_F(DatabaseFileCommandsTest, NewOntoTheOpenDatabaseReplacesItWithAnEmptyOne) {
  OnPlant([&](const std::wstring& plant) {
    const size_t before = boxes_.Boxes().size();
    chooser_.next = plant;
    Choose({"File", "New"});
    EXPECT_EQ(ShownSince(before).size(), 0u);
    ASSERT_TRUE(Document()->IsConnected());
    EXPECT_EQ(Document()->GetPathName(), plant);
    EXPECT_EQ(Names("Ports"), "");
    EXPECT_EQ(Names("DataItems"), "");
    EXPECT_EQ(Names("Conversions"), "Default Linear;Default Square Root;None (to/from float);");
    EXPECT_FALSE(Find({AddressSpace(), "Line"}).isValid());
  });
}

TEST_F(DatabaseFileCommandsTest, NewOpenAndSaveAsAskForAFormsChangeNotAppliedOnceTheFileIsChosen) {
  const struct {
    const char* command;
    const char* file;
    const char* foldersThere;  // the folders of the database the command leaves the document on
  } cases[] = {
      {"New", "new.mdb", ""},
      {"Open...", "other.mdb", ""},
      {"Save As...", "copy.mdb", "Tanksx;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::wstring target = std::string(c.command) == "Open..." ? folder_.Database(c.file) : folder_.Path(c.file);
    OnPlant([&](const std::wstring& plant) {
      Click({AddressSpace(), "Line", "Plc", "Tanks"});
      auto* name = qobject_cast<QLineEdit*>(FindControl(Frame().GetDialogView(), CTagView::kNameControl));
      ASSERT_NE(name, nullptr);
      QTest::mouseClick(name, Qt::LeftButton);
      QTest::keyClick(name, Qt::Key_End);
      QTest::keyClicks(name, "x");
      Settle();
      ASSERT_TRUE(Document()->IsModified());

      // Cancel: the document, the form and both files as they were.
      size_t before = boxes_.Boxes().size();
      chooser_.next = target;
      boxes_.Answer(IDCANCEL);
      Choose({"File", c.command});
      EXPECT_EQ(chooser_.next, L"") << "no file chosen";
      auto shown = ShownSince(before);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, L"The data (Folder) has been changed.\n\nDo you want to save the changes?");
      EXPECT_EQ(shown[0].type, UINT{MB_YESNOCANCEL | MB_ICONQUESTION});
      EXPECT_EQ(Document()->GetPathName(), plant);
      EXPECT_EQ(name->text(), "Tanksx");
      EXPECT_TRUE(Document()->IsModified());
      EXPECT_EQ(Names("Folders"), "Tanks;");
      EXPECT_EQ(std::filesystem::exists(target), std::string(c.command) == "Open...");

      // Yes: the change stored in the database left, then the command goes on.
      before = boxes_.Boxes().size();
      chooser_.next = target;
      boxes_.Answer(IDYES);
      Choose({"File", c.command});
      shown = ShownSince(before);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].type, UINT{MB_YESNOCANCEL | MB_ICONQUESTION});
      EXPECT_EQ(Rows(Utf8(plant), "SELECT Name FROM Folders ORDER BY Name"), "Tanksx;");
      EXPECT_EQ(Document()->GetPathName(), target);
      EXPECT_EQ(Names("Folders"), c.foldersThere);
      EXPECT_FALSE(Document()->IsModified());
    });
  }
}

}  // namespace
}  // namespace quarnel::test
