// New, Open and Save As from the File menu: what the document is connected to afterwards, and the
// question after a file that cannot be used.

#include <fstream>

#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/document/DocumentFixture.h"

namespace quarnel::test {
namespace {

using FileCommandsTest = DocumentFixture;

// Runs File menu commands on a document whose file dialogs and message boxes are answered from
// queues filled beforehand. Each command finishes within its call, so the tests set the queues
// first and look at the path, connection, title and hints afterwards.
std::string PathOf(COPCDocument& document) { return platform::text::ToUtf8(document.GetPathName()); }

TEST_F(FileCommandsTest, OpenAsksAfterAFileItCannotUseUntilTheUserGivesUp) {
  const std::string bad = folder_.File("Bad.mdb");
  // The file exists but holds no database, so it is its content that fails. The temporary stream
  // closes at the end of this statement, before the document tries the file.
  std::ofstream(bad) << std::string(4096, 'x');
  const std::string other = folder_.File("Other.mdb");
  CopyTemplateFile(other);
  struct Case {
    const char* name;
    std::deque<std::string> files;
    std::deque<int> answers;
    const char* connectedTo;  // null: not connected
    size_t questions;
  } cases[] = {
      {"cancelled", {}, {}, "Plant.mdb", 0},
      {"bad, then No", {bad}, {IDNO}, nullptr, 1},
      {"bad, then Yes and a good one", {bad, other}, {IDYES}, "Other.mdb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts connected to Plant.mdb again, whatever the case before it left.
    ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str()));
    database_.files = c.files;
    services_.answers = c.answers;
    services_.boxes.clear();
    // Cleared after the reopening, so that the count below belongs to OnFileOpen alone: one
    // clearing even in the third case, where two files are tried.
    log_.hints.clear();
    document_.OnFileOpen();
    size_t questions = 0;
    for (const auto& box : services_.boxes) {
      if (box.text.starts_with("Can't use file '" + bad + "'.\nDo you want to select different one?")) {
        EXPECT_EQ(box.type, UINT(MB_YESNO | MB_ICONQUESTION));
        ++questions;
      }
    }
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(document_.IsConnected(), c.connectedTo != nullptr);
    if (c.connectedTo != nullptr) {
      EXPECT_EQ(PathOf(document_), folder_.File(c.connectedTo));
    } else {
      EXPECT_EQ(platform::text::ToUtf8(document_.GetTitle()), "Untitled");
    }
    // Cancelling the first dialog leaves the document as it was.
    EXPECT_EQ(log_.Of(COPCDocument::kHintTreeCleared).size(), c.files.empty() ? 0u : 1u);
  }
}

TEST_F(FileCommandsTest, NewAndSaveAsConnectToTheFileMade) {
  const std::string made = folder_.File("Made.mdb");
  database_.files = {made};
  document_.OnFileNew();
  EXPECT_EQ(PathOf(document_), made);

  PortAndDevice();
  const std::string copy = folder_.File("Copy.mdb");
  database_.files = {copy};
  document_.OnCmdMsg(COPCDocument::kCommandFileSaveAs, CCmdTarget::Call::Execute, nullptr);
  EXPECT_EQ(PathOf(document_), copy) << services_.Shown() << database_.BoxTexts();
  // Read from the copy itself: the port made by PortAndDevice must have been carried over.
  EXPECT_EQ(quarnel::test::Rows(copy, "SELECT Name FROM Ports"), "Line;");

  CCmdUI ui(COPCDocument::kCommandFileSaveAs);
  document_.OnCmdMsg(COPCDocument::kCommandFileSaveAs, CCmdTarget::Call::Update, &ui);
  EXPECT_TRUE(ui.m_bEnabled);
  document_.OnNewDocument();
  // The same ui still says enabled from the update before, so the handler must switch it off
  // itself.
  document_.OnCmdMsg(COPCDocument::kCommandFileSaveAs, CCmdTarget::Call::Update, &ui);
  EXPECT_FALSE(ui.m_bEnabled);
}

}  // namespace
}  // namespace quarnel::test
