// Make Active (the runtime's "FileName") and the question whether pending edits may go.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/core/CmdUI.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/support/ui/RegistryProbe.h"

namespace quarnel::test {
namespace {

// Covers two questions a document puts to its user: whether its database shall become the active
// one, and what happens to pending edits. MakeActive writes the active database as FileName under
// this key of the machine hive, and the tests read it back from there. Answers are queued in
// services_.answers before a call, and the boxes shown are collected in services_.boxes, which a
// test clears before it counts again. The edit tests compare the return value, the modified flag
// and the stored row, which have to agree.
const std::string kRuntimeKey = "Software\\Brevant\\Ardentis and Ardentis\\Configuration";

class ActiveDatabaseTest : public DocumentFixture {
 protected:
  // A missing value reads as an empty string, which the cases below also use for "no active
  // database".
  std::string FileName() { return ReadText(HKEY_LOCAL_MACHINE, kRuntimeKey, "FileName").value_or(""); }
  static std::string Question(const std::string& active, const std::string& edited) {
    const std::string tail = "Active database is the database that the server will load when started.\n\nCurrently "
                             "edited database is:\n'" + edited +
                             "'.\n\nDo you want to set edited database as active database?";
    // Only the opening depends on whether there is an active database; the tail with the edited
    // path is the same.
    return active.empty() ? "No active database has been set. " + tail
                          : "Current active database is:\n'" + active + "'.\n" + tail;
  }
};

TEST_F(ActiveDatabaseTest, MakeActiveAsksThenWritesTheAbsolutePathAndDropsADataLink) {
  struct Case {
    std::string name;
    std::string fileName;  // empty: none
    int answer;
    BOOL made;
  };
  const std::string other = folder_.File("Other.mdb");
  std::string upper = path_;
  // The path now differs from the document's in case alone. It still counts as another database,
  // so the question is asked and FileName rewritten.
  upper.replace(upper.rfind("Plant"), 5, "PLANT");
  const Case cases[] = {
      {"none, declined", "", IDNO, FALSE},
      {"another, declined", other, IDNO, FALSE},
      {"another, accepted", other, IDYES, TRUE},
      {"differs in case only", upper, IDYES, TRUE},
      {"none, accepted", "", IDYES, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a registry of its own, so a FileName written by one does not reach the
    // next.
    const TempRegistry registry;
    if (!c.fileName.empty()) WriteText(HKEY_LOCAL_MACHINE, kRuntimeKey, "FileName", c.fileName);
    // Accepting must remove this value along with writing FileName; declining must leave both as
    // they were.
    WriteText(HKEY_LOCAL_MACHINE, kRuntimeKey, "DataLinkFile", "/tmp/elsewhere.udl");
    CQuarnelConfiguratorDoc document;
    database_.files.push_back(folder_.File("Plant.mdb"));
    ASSERT_TRUE(document.OpenDatabase(path_));
    document.ResetDocument(FALSE);
    EXPECT_FALSE(document.IsActiveDatabase());
    // Drops whatever opening the file may have shown, so that the count of one below is the
    // question alone.
    services_.boxes.clear();
    services_.answers = {c.answer};

    EXPECT_EQ(document.MakeActive(), c.made);
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text, Question(c.fileName, path_));
    EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(FileName(), c.made ? path_ : c.fileName);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRuntimeKey, "DataLinkFile").has_value(), !c.made);
    EXPECT_EQ(document.IsActiveDatabase(), c.made);
    // Once active, it is not asked again.
    services_.boxes.clear();
    if (c.made) {
      EXPECT_TRUE(document.MakeActive());
      EXPECT_TRUE(services_.boxes.empty());
    }
    document.OnNewDocument();
  }
}

TEST_F(ActiveDatabaseTest, ADataLinkIsMadeActiveByItsOwnPath) {
  const std::string link = folder_.File("Plant.udl");
  {
    // The inner block closes the stream, and so writes the file out, before the document opens it.
    std::ofstream file(link);
    file << "[oledb]\r\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=" << path_ << "\r\n";
  }
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(link).c_str())) << database_.BoxTexts();
  services_.answers = {IDYES};
  EXPECT_TRUE(document_.MakeActive());
  // The link names path_ as its data source, yet FileName has to receive the link.
  EXPECT_EQ(FileName(), link);
  EXPECT_TRUE(document_.IsActiveDatabase());
  // Active now: the command has nothing left to do and is off.
  CCmdUI ui(COPCDocument::kCommandMakeActive);
  // An Update call asks only for the command's state and does not run it.
  document_.OnCmdMsg(COPCDocument::kCommandMakeActive, CCmdTarget::Call::Update, &ui);
  EXPECT_FALSE(ui.m_bEnabled);
}

TEST_F(ActiveDatabaseTest, ADatabaseOpenedByARelativePathIsMadeActiveByItsAbsolutePath) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(path_).parent_path());
  const BOOL opened = document_.OnOpenDocument(L"./Plant.mdb");
  services_.answers = {IDYES};
  // The results are kept in variables, because an assertion here could leave the test with the
  // working directory still changed.
  const BOOL made = opened && document_.MakeActive();
  // The working directory belongs to the whole process, so it is put back before the first check.
  std::filesystem::current_path(before);
  ASSERT_TRUE(opened) << database_.BoxTexts();
  EXPECT_TRUE(made);
  EXPECT_EQ(FileName(), path_);
  EXPECT_TRUE(document_.IsActiveDatabase());
}

TEST_F(ActiveDatabaseTest, AFailedWriteIsToldAndTheActivePathStaysTheOldOne) {
  const std::string other = folder_.File("Other.mdb");
  WriteText(HKEY_LOCAL_MACHINE, kRuntimeKey, "FileName", other);
  ASSERT_FALSE(document_.IsActiveDatabase());
  // The store refuses a machine hive that others may write.
  const std::string hive = registry_.Path() + "/HKLM.reg";
  ASSERT_EQ(chmod(hive.c_str(), 0666), 0);
  services_.answers = {IDYES};
  EXPECT_FALSE(document_.MakeActive());
  // The first box is the question, the second the error: the write is attempted only after the
  // yes.
  ASSERT_EQ(services_.boxes.size(), 2u);
  EXPECT_EQ(services_.boxes[1].text, "Can't make active. Details:\nFailed to update registry database.");
  EXPECT_EQ(services_.boxes[1].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  // The mode is restored before the checks that read the hive again.
  ASSERT_EQ(chmod(hive.c_str(), 0644), 0);
  EXPECT_FALSE(document_.IsActiveDatabase());
  EXPECT_EQ(FileName(), other);
  // The next offer names the old active database again.
  services_.boxes.clear();
  services_.answers = {IDNO};
  EXPECT_FALSE(document_.MakeActive());
  ASSERT_EQ(services_.boxes.size(), 1u);
  // The failed attempt must not leave path_ behind as the active path, so the question still names
  // the other file.
  EXPECT_EQ(services_.boxes[0].text, Question(other, path_));
}

TEST_F(ActiveDatabaseTest, SaveModifiedWritesDropsOrStopsAsAnswered) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(document_.SetCurrentLevel(port->GetHandle(), nullptr, FALSE));
  struct Case {
    std::string name;
    int answer;  // 0: "AutoApplyChanges" set, nothing asked
    const char* newName;
    BOOL proceed;
    const char* stored;  // the port's name in the database afterwards
  };
  // The cases share one port and run in this order, each starting from what the last one stored:
  // "Yes" survives the no and the cancel, and "Auto" survives the failed write. The name "a-b" is
  // accepted by SetItemName and fails only on saving.
  const Case cases[] = {
      {"yes", IDYES, "Yes", TRUE, "Yes;"},
      {"no", IDNO, "No", TRUE, "Yes;"},
      {"cancel", IDCANCEL, "Cancel", FALSE, "Yes;"},
      {"automatic", 0, "Auto", TRUE, "Auto;"},
      {"yes, but the write fails", IDYES, "a-b", FALSE, "Auto;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in each round, because the automatic case would otherwise leave it switched on for the
    // one after it.
    services_.settings[EDocumentSetting::kAutoApplyChanges] = c.answer == 0 ? 1 : 0;
    services_.boxes.clear();
    if (c.answer != 0) services_.answers = {c.answer};
    ASSERT_TRUE(document_.BeginItemEdit(port, nullptr));
    ASSERT_TRUE(document_.SetItemName(port, c.newName));
    document_.SetModifiedFlag(TRUE);

    EXPECT_EQ(document_.SaveModified(), c.proceed);
    // Stops the test if the expected question did not come, since boxes[0] is read next.
    ASSERT_FALSE(services_.boxes.empty() && c.answer != 0);
    if (c.answer != 0) {
      EXPECT_EQ(services_.boxes[0].text, "The data (Port) has been changed.\n\nDo you want to save the changes?");
      EXPECT_EQ(services_.boxes[0].type, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
    } else {
      EXPECT_TRUE(services_.boxes.empty());
    }
    // The flag is cleared exactly when the caller may go on, also when the edits were dropped.
    // After a cancel or a failed write it stays set.
    EXPECT_EQ(document_.IsModified(), !c.proceed);
    EXPECT_EQ(Rows("SELECT Name FROM Ports"), c.stored);
    // An edit still open after a cancel or a failed write is taken back here, so that the next
    // round can begin its own.
    if (port->GetState() != CTagItem::kStored) document_.CancelItemEdit(port, nullptr);
  }
}

TEST_F(ActiveDatabaseTest, SaveModifiedAsksNothingWithoutEditsWhileBusyOrFromWithinItsOwnQuestion) {
  CTagLevel* port = AddLevel(AddressSpace(), 200, {{"Name", CComVariant(L"Line")}});
  ASSERT_NE(port, nullptr);
  document_.SetModifiedFlag(TRUE);
  // The flag is set but there is no current item to save, so the call clears the flag and lets the
  // caller go on.
  EXPECT_TRUE(document_.SaveModified()) << "no current item";
  EXPECT_FALSE(document_.IsModified());
  ASSERT_TRUE(document_.SetCurrentLevel(port->GetHandle(), nullptr, FALSE));
  // The opposite case: there is a current item, but the flag was cleared by the call before.
  EXPECT_TRUE(document_.SaveModified()) << "not modified";
  EXPECT_TRUE(services_.boxes.empty());

  // A view that loses its focus to the box asks again: the first question answers for both.
  ASSERT_TRUE(document_.BeginItemEdit(port, nullptr));
  document_.SetModifiedFlag(TRUE);
  BOOL nested = FALSE;
  // The callback runs while the box is up, so this call comes from inside the first SaveModified.
  // It returns TRUE without a second box.
  services_.onBox = [&] { nested = document_.SaveModified(); };
  services_.answers = {IDNO};
  EXPECT_TRUE(document_.SaveModified());
  EXPECT_TRUE(nested);
  EXPECT_EQ(services_.boxes.size(), 1u);
  // Removed so that a later box does not call SaveModified again.
  services_.onBox = nullptr;

  services_.hasFrame = true;
  services_.busy = true;
  document_.SetModifiedFlag(TRUE);
  // While the program is busy the answer is FALSE without a question: the count of boxes stays at
  // 1.
  EXPECT_FALSE(document_.SaveModified());
  EXPECT_EQ(services_.boxes.size(), 1u);
}

}  // namespace
}  // namespace quarnel::test
