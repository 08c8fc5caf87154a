// Compaction of a database file: backup names, the free-space question, what a compaction leaves
// when it succeeds and when it fails.

#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/CmdUI.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/document/DocumentTestSupport.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

// Free space and file sizes as a test sets them; the real ones otherwise.
class CCompactDocument : public CQuarnelConfiguratorDoc {
 public:
  // What decides is whether the optional holds a value, not the value itself, so a free space of 0
  // counts as set and stands for a full drive.
  BOOL GetDiskFreeSpaceOfPath(const std::string& path, uint64_t& freeBytes) override {
    if (!freeSpace) return COPCDocument::GetDiskFreeSpaceOfPath(path, freeBytes);
    freeBytes = *freeSpace;
    return TRUE;
  }
  BOOL GetFileSizeByName(const std::string& path, uint64_t& size) override {
    if (!fileSize) return COPCDocument::GetFileSizeByName(path, size);
    size = *fileSize;
    return TRUE;
  }
  // The ternary tests for presence and then returns the content. A stored FALSE therefore reaches
  // the caller as "not supported" and is not mistaken for "not set".
  BOOL SupportsCompaction(IDBInitialize* dataSource) override {
    return supports ? *supports : COPCDocument::SupportsCompaction(dataSource);
  }
  // All three start empty. A test that has set one returns to the real answer with reset() or by
  // assigning std::nullopt.
  std::optional<uint64_t> freeSpace;
  std::optional<uint64_t> fileSize;
  std::optional<BOOL> supports;
};

constexpr uint64_t kMB = 1024 * 1024;

// Runs compactions on a real SQLite file in a temporary folder, with the message boxes, error
// dialogs and the compaction dialog replaced by fakes that record what they were given.
class CompactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddDocumentStrings();
    // Each test gets its own copy of the template, so it may damage or grow the file freely.
    path_ = folder_.File("Plant.mdb");
    CopyTemplateFile(path_);
  }
  // Opens a connection of its own and closes it again, so that on success no lock is left on the
  // file when the document starts to work with it.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  std::string Backup() const { return folder_.File("Plant.~db"); }
  // Rows deleted from a grown table, so that a compaction has something to give back.
  void Bloat(const std::string& path) {
    // Sql always works on path_, so the member is pointed at the other file for the call and put
    // back afterwards.
    const std::string kept = path_;
    path_ = path;
    // Twenty blobs of 65536 bytes add about 1.25 MB. Deleting the rows only marks their pages as
    // free inside the file, so the file keeps its size until it is compacted. A file can be
    // bloated once only, because a second CREATE TABLE Filler would fail.
    Sql("CREATE TABLE Filler (Text TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
        "INSERT INTO Filler SELECT zeroblob(65536) FROM n;"
        "DELETE FROM Filler;");
    path_ = kept;
  }
  // The dialog answers OK with the choice; what it was offered is kept.
  void AnswerDialog(int mode, const std::string& other, bool backup) {
    // The function outlives this call, so it holds copies of the arguments; only the fixture is
    // reached through its pointer.
    services_.compactRepair = [this, mode, other, backup](SCompactRepairChoice& choice) {
      offered_.push_back(choice.connectedOffered);
      choice.mode = mode;
      choice.path = other;
      choice.password = "secret";
      choice.backup = backup;
      return IDOK;
    };
  }
  // Gets one entry each time the dialog opens, telling whether the connected database was among
  // the choices. Its length thus also shows how often the dialog came up.
  std::vector<bool> offered_;

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices database_;
  CFakeDocumentServices services_;
  std::string path_;
  // Declared last and so destroyed first, while the fakes and the temporary folder still exist.
  CCompactDocument document_;
};

TEST(CompactNamesTest, BackupNamesAndPathSplits) {
  struct Case {
    const char* name;
    const char* backup;
  } names[] = {{"Plant.mdb", "Plant.~db"}, {"a.b.mdb", "a.b.~db"}, {"Plant", "Plant"}, {".mdb", ".~db"}};
  // Only the text after the last dot is replaced, so "a.b.mdb" keeps its first dot, and a name
  // without a dot comes back unchanged.
  for (const Case& c : names) EXPECT_EQ(COPCDocument::MakeBackupFileName(c.name), c.backup);
  std::string folder;
  std::string name;
  // The split is at the last slash, and the dot in the folder "x.y" plays no part. A bare file
  // name has no folder and is refused below.
  EXPECT_TRUE(COPCDocument::SplitFilePath("/data/x.y/Plant.mdb", folder, name));
  EXPECT_EQ(folder + "|" + name, "/data/x.y|Plant.mdb");
  EXPECT_FALSE(COPCDocument::SplitFilePath("Plant.mdb", folder, name));
}

// For a file of 100 MB the limit is 110 MB: 105 MB free brings up the question, 111 MB does not.
// "No" stops the whole operation, while "Yes" goes on without making a backup.
TEST_F(CompactTest, TheBackupAsksWhenTheDriveLacksATenthMoreThanTheFile) {
  struct Case {
    uint64_t freeSpace;
    int answer;
    bool asked;
    BOOL goesOn;
    bool backup;
  } cases[] = {
      {105 * kMB, IDNO, true, FALSE, false},
      {105 * kMB, IDYES, true, TRUE, false},
      {111 * kMB, 0, false, TRUE, true},
  };
  // Only the reported size is 100 MB. The file on disk stays small, so the copy in the last case
  // is a quick one.
  document_.fileSize = 100 * kMB;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.freeSpace) + " " + std::to_string(c.answer));
    // Removes the backup of an earlier case, so that the check at the end of the loop speaks for
    // this case alone.
    std::filesystem::remove(Backup());
    services_.boxes.clear();
    // An answer is queued only where a box is expected, so none is left over for a later case.
    if (c.answer != 0) services_.answers = {c.answer};
    document_.freeSpace = c.freeSpace;
    EXPECT_EQ(document_.BackupDatabaseFile(path_), c.goesOn);
    ASSERT_EQ(services_.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(services_.boxes[0].text, DatabaseString(50080));
      // The second button is the default, so pressing Enter alone means "No" and does not give up
      // the backup.
      EXPECT_EQ(services_.boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    }
    EXPECT_EQ(std::filesystem::exists(Backup()), c.backup);
  }
}

TEST_F(CompactTest, ACompactionShrinksTheFileKeepsItsRowsAndLeavesTheOldOneAsBackup) {
  Bloat(path_);
  Sql("INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (7, 1, 'Line', 3)");
  // Taken as text before the compaction and used twice below, for the compacted file and for the
  // backup.
  const std::string rows = Rows(path_, "SELECT ID, Name, Sequence FROM Ports");
  // A backup left by an earlier run, whatever it holds, is replaced.
  std::ofstream(Backup()) << "not a database";
  const std::string old = FileBytes(path_);

  COPCDocument::SCompactSizes sizes;
  // The TRUE asks for the backup; the tests that look only at the compaction itself pass FALSE.
  ASSERT_TRUE(document_.CompactDatabaseFile(path_, &sizes, TRUE)) << services_.Shown();
  EXPECT_EQ(sizes.before, old.size());
  EXPECT_LT(sizes.after, sizes.before);
  EXPECT_EQ(sizes.after, std::filesystem::file_size(path_));
  EXPECT_EQ(Rows(path_, "SELECT ID, Name, Sequence FROM Ports"), rows);
  EXPECT_EQ(Rows(path_, "PRAGMA integrity_check"), "ok;");
  // The stray text file put there above could not answer a query, so equal rows prove that the
  // backup was really written anew.
  EXPECT_EQ(Rows(Backup(), "SELECT ID, Name, Sequence FROM Ports"), rows);
  EXPECT_TRUE(services_.boxes.empty());

  // A compaction shows no box of its own; reporting is a separate call, made here with chosen
  // sizes. 2048000 / 1024 is exactly 2000, while 1536 / 1024 is 1.5 and appears as 2, so a part of
  // a kilobyte is not simply cut off.
  document_.ReportCompactResult({2048000, 1536}, path_);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Database '" + path_ +
                                         "' has been successfuly compacted/repaired.\n\nSize before compacting: "
                                         "\t2000 KB\nSize after compacting: \t2 KB");
}

// Takes three failures in turn: a file the engine cannot read, a drive without space, and a locked
// target. Each must leave the same bytes on disk, and the first goes to a different dialog than
// the other two.
TEST_F(CompactTest, EveryFailureIsToldAnswersFalseAndLeavesTheDatabaseAsItWas) {
  // The engine's failures go to the errors dialog: the path's line, the general one, the engine's record.
  std::ofstream(path_, std::ios::binary) << std::string(4096, 'x');
  std::string before = FileBytes(path_);
  EXPECT_FALSE(document_.CompactDatabaseFile(path_, nullptr, FALSE));
  EXPECT_TRUE(services_.boxes.empty());
  ASSERT_EQ(services_.errors.size(), 1u);
  EXPECT_EQ(services_.errors[0].message,
            "Can't compact database '" + path_ + "':\r\n" + DatabaseString(50077) + "\r\n");
  ASSERT_EQ(services_.errors[0].records.size(), 1u);
  // SQLite's own wording is only searched for, not compared whole, so the text around it may vary.
  EXPECT_NE(services_.errors[0].records[0].description.find("not a database"), std::string::npos)
      << services_.errors[0].records[0].description;
  EXPECT_EQ(FileBytes(path_), before);
  // The file held only filler characters until now; the next cases need a readable database.
  CopyTemplateFile(path_);

  // The others in a message box under the path's line.
  services_.errors.clear();
  document_.freeSpace = 0;
  before = FileBytes(path_);
  EXPECT_FALSE(document_.CompactDatabaseFile(path_, nullptr, FALSE));
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text,
            "Can't compact database '" + path_ + "':\nNot enought free disk space to create temporary file(s). ");
  EXPECT_EQ(services_.boxes[0].type, UINT(MB_OK | MB_ICONERROR));
  EXPECT_TRUE(services_.errors.empty());
  EXPECT_EQ(FileBytes(path_), before);
  // Without the reset the next compaction would stop at the space check again and never get as far
  // as the lock.
  document_.freeSpace.reset();

  // A final copy that fails (another program holds the write lock past the busy time-out) gives
  // the path's line and the engine's own text, and leaves the database as it was.
  services_.boxes.clear();
  Bloat(path_);
  before = FileBytes(path_);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock but still lets others read. The compaction can thus
  // read its source and fails only when it writes the result back.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; CREATE TABLE Pending (x);", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(document_.CompactDatabaseFile(path_, nullptr, FALSE));
  // The pending table has to be rolled back and the connection closed before the bytes are
  // compared, so that the holder has no part in the result.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Can't compact database '" + path_ + "':\ndatabase is locked");
  EXPECT_EQ(FileBytes(path_), before);
}

TEST_F(CompactTest, TheConnectedDatabaseIsDetachedCompactedAndAttachedAgain) {
  Bloat(path_);
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << services_.Shown();
  // Started after the document is open, so that only notifications caused by the compaction are
  // recorded.
  CHintLog log(document_);
  const uint64_t before = std::filesystem::file_size(path_);
  // Mode 0 picks the connected database. The path given with it must then have no effect, which is
  // why it names a file that does not exist.
  AnswerDialog(0, "/ignored.mdb", true);
  ASSERT_TRUE(document_.RunCompactRepair()) << services_.Shown();
  EXPECT_EQ(offered_, std::vector<bool>{true});
  EXPECT_LT(std::filesystem::file_size(path_), before);
  EXPECT_TRUE(std::filesystem::exists(Backup()));
  EXPECT_TRUE(document_.IsConnected()) << services_.Shown();
  EXPECT_EQ(platform::text::ToUtf8(document_.GetPathName()), path_);
  // The tree was cleared on detaching, so a root with child levels shows that it was read again
  // after the file was attached.
  ASSERT_NE(document_.GetRoot(), nullptr);
  EXPECT_FALSE(document_.GetRoot()->GetChildLevels().empty());
  EXPECT_FALSE(log.Of(COPCDocument::kHintTreeCleared).empty());
  ASSERT_EQ(services_.boxes.size(), 1u);
  // rfind with position 0 tests whether the text starts this way. The sizes that follow depend on
  // the SQLite build and are left out.
  EXPECT_EQ(services_.boxes[0].text.rfind("Database '" + path_ + "' has been successfuly compacted/repaired.", 0), 0u);
  // Back at zero, so the wait cursor does not stay on after the command.
  EXPECT_EQ(services_.waitCursor, 0);
}

TEST_F(CompactTest, TheCommandRefusesOrLeavesTheConnectedDatabaseAlone) {
  const std::string other = folder_.File("Other.mdb");
  struct Case {
    const char* name;
    bool answers;  // the dialog answers OK
    int mode;
    std::optional<BOOL> supports;
    BOOL result;
    const char* box;  // the start of the one box shown; null: none
    bool otherCompacted;
  } cases[] = {
      {"dialog cancelled", false, 0, std::nullopt, FALSE, nullptr, false},
      {"provider without compaction", true, 0, FALSE, FALSE,
       "Can't compact configuration database. Details:\nOLEDB Provider 'SQLite, 3.", false},
      {"another file", true, 1, std::nullopt, TRUE, "Database '", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last row compacts this file and Bloat needs one without its Filler table, so every row
    // starts from a fresh copy.
    CopyTemplateFile(other);
    Bloat(other);
    const uint64_t otherBefore = std::filesystem::file_size(other);
    ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << services_.Shown();
    CHintLog log(document_);
    const std::string bytes = FileBytes(path_);
    services_.boxes.clear();
    // With no answer function installed the fake dialog counts as cancelled.
    services_.compactRepair = nullptr;
    if (c.answers) AnswerDialog(c.mode, other, false);
    document_.supports = c.supports;
    EXPECT_EQ(document_.RunCompactRepair(), c.result);
    ASSERT_EQ(services_.boxes.size(), c.box != nullptr ? 1u : 0u) << services_.Shown();
    if (c.box != nullptr) {
      // Only the start is compared, so the provider row accepts any SQLite 3 and does not tie the
      // test to one release.
      EXPECT_EQ(services_.boxes[0].text.rfind(c.box, 0), 0u) << services_.boxes[0].text;
    }
    EXPECT_TRUE(document_.IsConnected());
    // Neither a refusal nor work on another file may detach the connected database: it stays
    // connected, its tree is not cleared and its bytes do not change.
    EXPECT_TRUE(log.Of(COPCDocument::kHintTreeCleared).empty());
    EXPECT_EQ(FileBytes(path_), bytes);
    // Bloat guarantees free pages, so the file is smaller exactly when it was compacted.
    EXPECT_EQ(std::filesystem::file_size(other) < otherBefore, c.otherCompacted);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("Other.~db")));
  }

  // A read-only or unconnected document offers only another file.
  offered_.clear();
  // Missing.mdb is never created; the command gets past the dialog and then fails on opening it.
  AnswerDialog(1, folder_.File("Missing.mdb"), false);
  document_.OnNewDocument();
  services_.boxes.clear();
  services_.errors.clear();
  EXPECT_FALSE(document_.RunCompactRepair());
  EXPECT_EQ(offered_, std::vector<bool>{false});
  // A file that cannot be opened is the engine's failure.
  EXPECT_TRUE(services_.boxes.empty());
  EXPECT_EQ(services_.errors.size(), 1u);
}

TEST_F(CompactTest, ThePropertiesAndCompactionCommandsAndWhenTheyAreEnabled) {
  // Asks the way a menu does: the document's update handler sets the state of the CCmdUI, which is
  // read afterwards.
  auto enabled = [this](UINT command) {
    CCmdUI ui(command);
    document_.OnCmdMsg(command, CCmdTarget::Call::Update, &ui);
    return ui.m_bEnabled != FALSE;
  };
  EXPECT_FALSE(enabled(COPCDocument::kCommandConnectionProperties));
  EXPECT_TRUE(enabled(COPCDocument::kCommandCompactRepair));
  // Executing the command without a connection must do nothing, even though it was sent past its
  // disabled state.
  document_.OnCmdMsg(COPCDocument::kCommandConnectionProperties, CCmdTarget::Call::Execute, nullptr);
  EXPECT_TRUE(services_.properties.empty());

  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << services_.Shown();
  EXPECT_TRUE(enabled(COPCDocument::kCommandConnectionProperties));
  EXPECT_TRUE(enabled(COPCDocument::kCommandCompactRepair));
  document_.OnCmdMsg(COPCDocument::kCommandConnectionProperties, CCmdTarget::Call::Execute, nullptr);
  ASSERT_EQ(services_.properties.size(), 1u);
  EXPECT_NE(services_.properties[0].first, nullptr);
  EXPECT_EQ(services_.properties[0].second, path_);
  EXPECT_TRUE(document_.SupportsCompaction(services_.properties[0].first));
  // A null data source is answered with FALSE, so callers can ask without a connection.
  EXPECT_FALSE(document_.SupportsCompaction(nullptr));

  AnswerDialog(1, path_, false);
  // TRUE says that the command was handled, not that the compaction succeeded. What is checked is
  // that the dialog opened and offered the connected database.
  EXPECT_TRUE(document_.OnCmdMsg(COPCDocument::kCommandCompactRepair, CCmdTarget::Call::Execute, nullptr));
  EXPECT_EQ(offered_, std::vector<bool>{true});
}

// The first part covers temporary files, the second the copy function that reports errors as text.
TEST_F(CompactTest, TemporaryFilesAreNewAndPrivateAndCopiesTellWhyTheyFailed) {
  std::string made;
  uint64_t freeBytes = 0;
  document_.freeSpace = 12345;
  ASSERT_TRUE(document_.MakeTempFileName(made, "MDB", &freeBytes));
  EXPECT_EQ(freeBytes, 12345u);
  EXPECT_EQ(std::filesystem::path(made).filename().string().rfind("MDB", 0), 0u);
  struct stat info {};
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  // The file already exists, empty, when the name is returned. That reserves the name, so the
  // second call below has to come up with another one.
  EXPECT_EQ(info.st_size, 0);
  // Only the owner may read or write it, which matters because a temporary file may hold a whole
  // database.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string second;
  // The output for the free space is optional and may be null.
  ASSERT_TRUE(document_.MakeTempFileName(second, "MDB", nullptr));
  EXPECT_NE(second, made);
  // Nothing else removes these files; whoever asks for one has to delete it.
  std::filesystem::remove(made);
  std::filesystem::remove(second);

  const std::string target = folder_.File("Target.mdb");
  std::ofstream(target) << "kept";
  std::string error;
  // The third argument means "fail if the target exists". With TRUE the target keeps its content,
  // with FALSE below it is overwritten.
  EXPECT_FALSE(COPCDocument::CopyFileReportingError(path_, target, TRUE, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(FileBytes(target), "kept");
  EXPECT_TRUE(COPCDocument::CopyFileReportingError(path_, target, FALSE, error));
  // The text still held the message of the failed copy, so a success has to clear it.
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(FileBytes(target), FileBytes(path_));
  EXPECT_FALSE(COPCDocument::CopyFileReportingError(folder_.File("None.mdb"), target, FALSE, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quarnel::test
