// Compaction of a database file: backup names, the free-space question, what a compaction leaves
// when it succeeds and when it fails.

#include <sqlite3.h>

#include <fstream>
#include <optional>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/document/DocumentStrings.h"
#include "configurator/document/QuarnelConfiguratorDoc.h"
#include "platform/ui/core/framework.h"
#include "tests/configurator/document/DocumentTestSupport.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {
namespace {

// Free space and file sizes as a test sets them; the real ones otherwise.
class CCompactDocument : public CQuarnelConfiguratorDoc {
 public:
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
  std::optional<uint64_t> freeSpace;
  std::optional<uint64_t> fileSize;
};

constexpr uint64_t kMB = 1024 * 1024;

class CompactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddDocumentStrings();
    path_ = folder_.File("Plant.mdb");
    CopyTemplateFile(path_);
  }
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  std::string Backup() const { return folder_.File("Plant.~db"); }

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices database_;
  CFakeDocumentServices services_;
  std::string path_;
  CCompactDocument document_;
};

TEST(CompactNamesTest, BackupNamesAndPathSplits) {
  struct Case {
    const char* name;
    const char* backup;
  } names[] = {{"Plant.mdb", "Plant.~db"}, {"a.b.mdb", "a.b.~db"}, {"Plant", "Plant"}, {".mdb", ".~db"}};
  for (const Case& c : names) EXPECT_EQ(COPCDocument::MakeBackupFileName(c.name), c.backup);
  std::string folder;
  std::string name;
  EXPECT_TRUE(COPCDocument::SplitFilePath("/data/x.y/Plant.mdb", folder, name));
  EXPECT_EQ(folder + "|" + name, "/data/x.y|Plant.mdb");
  EXPECT_FALSE(COPCDocument::SplitFilePath("Plant.mdb", folder, name));
}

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
  document_.fileSize = 100 * kMB;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.freeSpace) + " " + std::to_string(c.answer));
    std::filesystem::remove(Backup());
    services_.boxes.clear();
    if (c.answer != 0) services_.answers = {c.answer};
    document_.freeSpace = c.freeSpace;
    EXPECT_EQ(document_.BackupDatabaseFile(path_), c.goesOn);
    ASSERT_EQ(services_.boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(services_.boxes[0].text, DatabaseString(50080));
      EXPECT_EQ(services_.boxes[0].type, UINT(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
    }
    EXPECT_EQ(std::filesystem::exists(Backup()), c.backup);
  }
}

TEST_F(CompactTest, ACompactionShrinksTheFileKeepsItsRowsAndLeavesTheOldOneAsBackup) {
  Sql("CREATE TABLE Filler (Text TEXT)");
  for (int i = 0; i < 20; ++i) Sql("INSERT INTO Filler VALUES (zeroblob(65536))");
  Sql("DELETE FROM Filler");
  Sql("INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (7, 1, 'Line', 3)");
  const std::string rows = Rows(path_, "SELECT ID, Name, Sequence FROM Ports");
  // A backup left by an earlier run, whatever it holds, is replaced.
  std::ofstream(Backup()) << "not a database";
  const std::string old = FileBytes(path_);

  COPCDocument::SCompactSizes sizes;
  ASSERT_TRUE(document_.CompactDatabaseFile(path_, &sizes, TRUE)) << services_.Shown();
  EXPECT_EQ(sizes.before, old.size());
  EXPECT_LT(sizes.after, sizes.before);
  EXPECT_EQ(sizes.after, std::filesystem::file_size(path_));
  EXPECT_EQ(Rows(path_, "SELECT ID, Name, Sequence FROM Ports"), rows);
  EXPECT_EQ(Rows(path_, "PRAGMA integrity_check"), "ok;");
  EXPECT_EQ(Rows(Backup(), "SELECT ID, Name, Sequence FROM Ports"), rows);
  EXPECT_TRUE(services_.boxes.empty());

  document_.ReportCompactResult({2048000, 1536}, path_);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Database '" + path_ +
                                         "' has been successfuly compacted/repaired.\n\nSize before compacting: "
                                         "\t2000 KB\nSize after compacting: \t2 KB");
}

TEST_F(CompactTest, EveryFailureIsToldAnswersFalseAndLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* name;
    bool garbage;
    std::optional<uint64_t> freeSpace;
    const char* cause;
  } cases[] = {
      {"not a database", true, std::nullopt, "An OLEDB error occurred."},
      {"no room for the compacted file", false, 0, "Not enought free disk space to create temporary file(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.garbage) std::ofstream(path_, std::ios::binary) << std::string(4096, 'x');
    const std::string before = FileBytes(path_);
    services_.boxes.clear();
    document_.freeSpace = c.freeSpace;
    EXPECT_FALSE(document_.CompactDatabaseFile(path_, nullptr, FALSE));
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text.rfind("Can't compact database '" + path_ + "':\n" + c.cause, 0), 0u)
        << services_.boxes[0].text;
    EXPECT_EQ(services_.boxes[0].type, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(FileBytes(path_), before);
    CopyTemplateFile(path_);
  }
}

}  // namespace
}  // namespace quarnel::test
