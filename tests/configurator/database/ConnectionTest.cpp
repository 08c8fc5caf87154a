// The connection: new databases from the template the program carries or the file beside it,
// opening files and data links (also for reading only), the version and structure checks with their
// boxes, the probe's codes, Save As, and files that are no usable database.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "configurator/database/DBConnect.h"
#include "configurator/database/DatabaseStrings.h"
#include "tests/configurator/database/DatabaseTestSupport.h"
#include "tests/support/BuildTree.h"

namespace quarnel::test {
namespace {

// A connection whose template file lies where the test puts it.
class CTestConnection : public CDBConnect {
 public:
  // The base class builds this path from the running executable's name, as ProgramRelativeNames
  // shows. The override lets a test point at a file that is absent, or present only later.
  std::string GetTemplateFilePath() override { return templatePath; }
  std::string templatePath;
};

// Each test starts from its own copy of the template, plant.mdb in a fresh temporary folder. The
// services member installs itself as the layer's user interface when constructed, so boxes and
// file dialogs land in its lists. Members are destroyed in reverse order, so the connection goes
// first, while the services and the folder still exist.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("plant.mdb");
    CopyTemplateFile(path_);
  }

  // A box's text, shown as the connection writes it.
  static std::string Box(UINT first, const std::string& insert, UINT second, std::initializer_list<std::string> inserts = {}) {
    // The two messages are joined without a separator. The first takes exactly one insert, the
    // second takes any number, including none.
    return FormatDatabaseString(first, {insert}) + FormatDatabaseString(second, inserts);
  }
  bool OpenPath(const std::string& path) { return connection_.OpenFileWithDefaultLogin(path); }

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices services_;
  std::string path_;
  CTestConnection connection_;
};

TEST_F(ConnectionTest, ANewDatabaseComesFromTheTemplateTheProgramCarries) {
  const std::string path = folder_.File("new.mdb");
  // A journal left beside the name belongs to another file and must not roll back into the new one.
  { std::ofstream(path + "-journal") << "stale"; }
  // Each file dialog takes one entry from this queue, and an empty queue cancels the dialog. That
  // is why the path is queued again before the second New below.
  services_.files = {path};
  ASSERT_TRUE(connection_.CreateNewWithDefaultLogin()) << services_.BoxTexts();
  ASSERT_EQ(services_.dialogs.size(), 1u);
  EXPECT_TRUE(services_.dialogs[0].save);
  EXPECT_EQ(services_.dialogs[0].filters,
            (std::vector<std::pair<std::string, std::string>>{{"Configuration Databases (*.mdb)", "*.mdb"}}));
  EXPECT_EQ(services_.dialogs[0].title, "Save New Configuration Database");
  // The fake records the request before it fills in the scripted path, so this is the name the
  // connection proposed, not new.mdb.
  EXPECT_EQ(services_.dialogs[0].path, "test_configurator_database.mdb");
  EXPECT_TRUE(connection_.IsConnected());
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  // Equal bytes show that creating the file and opening it afterwards wrote nothing beyond the
  // template's content.
  EXPECT_EQ(FileBytes(path), FileBytes(FromBuildFolder(QUARNEL_TEMPLATE_DATABASE)));
  EXPECT_TRUE(services_.boxes.empty()) << services_.BoxTexts();

  // New onto the open database replaces it.
  RunDirect(path, "PRAGMA foreign_keys=ON; INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'P', 1);");
  services_.files = {path};
  ASSERT_TRUE(connection_.CreateNewWithDefaultLogin());
  EXPECT_EQ(Rows(path, "SELECT count(*) FROM Ports"), "0;");
}

TEST_F(ConnectionTest, ANewDatabaseFromTheTemplateFileBesideTheProgram) {
  services_.forceTemplateFile = true;
  // The path is set but the file is not there yet, so the first attempt must fail. The same path
  // serves the second attempt once the file has been copied to it.
  connection_.templatePath = folder_.File("QuarnelConfigurator.src");
  const std::string path = folder_.File("fromfile.mdb");
  services_.files = {path};
  EXPECT_FALSE(connection_.CreateNewWithDefaultLogin());
  EXPECT_EQ(services_.BoxTexts(), Box(50358, path, 50027, {connection_.templatePath}));
  // A failed creation must not leave an empty or partial database under the name the user chose.
  EXPECT_FALSE(std::filesystem::exists(path));

  CopyTemplateFile(connection_.templatePath);
  chmod(connection_.templatePath.c_str(), 0444);  // installed read-only; the copy must be writable
  services_.files = {path};
  // The box of the failed attempt has to go, otherwise the check for no boxes at the end would see
  // it.
  services_.boxes.clear();
  ASSERT_TRUE(connection_.CreateNewWithDefaultLogin()) << services_.BoxTexts();
  EXPECT_FALSE(connection_.IsReadOnly());
  EXPECT_TRUE(services_.boxes.empty()) << services_.BoxTexts();
}

TEST_F(ConnectionTest, ProgramRelativeNames) {
  // The plain class is used here because the fixture's connection overrides the template path
  // under test.
  CDBConnect plain;
  EXPECT_EQ(plain.GetDefaultDatabaseName(), "test_configurator_database.mdb");
  // readlink adds no terminating zero. Zeroing the buffer and passing one byte less than its size
  // keeps the result a valid C string.
  char program[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
  EXPECT_EQ(plain.GetTemplateFilePath(), std::string(program) + ".src");
  // The extension is cut off whatever its case, and a name without it stays as it is. A name that
  // is nothing but ".exe" is kept too, since cutting it would leave an empty name.
  for (const auto& [path, base] : std::vector<std::pair<std::string, std::string>>{
           {"/opt/q/QuarnelConfigurator.exe", "/opt/q/QuarnelConfigurator"},
           {"/opt/q/QuarnelConfigurator.EXE", "/opt/q/QuarnelConfigurator"},
           {"/opt/q/QuarnelConfigurator", "/opt/q/QuarnelConfigurator"},
           {".exe", ".exe"}})
    EXPECT_EQ(CDBConnect::WithoutProgramExtension(path), base) << path;
}

TEST_F(ConnectionTest, TheFileTypeDecides) {
  const std::string upper = folder_.File("plant.MDB");
  std::filesystem::copy_file(path_, upper);
  EXPECT_TRUE(OpenPath(upper)) << services_.BoxTexts();
  const std::string text = folder_.File("plant.txt");
  // The bytes are those of a good database, so only the extension can be the reason for the
  // refusal.
  std::filesystem::copy_file(path_, text);
  EXPECT_FALSE(OpenPath(text));
  EXPECT_FALSE(connection_.IsConnected());
  EXPECT_EQ(services_.BoxTexts(), "Can't use file '" + text + "' (wrong file type). ");
  services_.boxes.clear();
  const std::string missing = folder_.File("missing.mdb");
  EXPECT_FALSE(OpenPath(missing));
  // A missing file with the right extension passes the type check and fails later, with the
  // system's own error text after the message.
  EXPECT_EQ(services_.BoxTexts(), "Can't connect to data source '" + missing + "'.\nNo such file or directory");
}

TEST_F(ConnectionTest, AFileWithoutWriteAccessOpensForReadingWhenTheUserSaysSo) {
  chmod(path_.c_str(), 0444);
  const std::string before = FileBytes(path_);
  // One answer serves one box. With No the open ends after this single question and leaves no
  // connection behind.
  services_.answers = {IDNO};
  EXPECT_FALSE(OpenPath(path_));
  EXPECT_FALSE(connection_.IsConnected());
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, FormatDatabaseString(50029, {path_}));
  EXPECT_EQ(services_.boxes[0].type, MB_YESNO | MB_ICONEXCLAMATION);

  services_.answers = {IDYES};
  ASSERT_TRUE(OpenPath(path_)) << services_.BoxTexts();
  EXPECT_TRUE(connection_.IsReadOnly());
  // The mode is read back from the provider's initialization properties, so the test proves how
  // the data source was really opened and not just what the connection's own flag says.
  CComVariant mode;
  ASSERT_EQ(connection_.GetDataSource().GetProperty(DBPROPSET_DBINIT, DBPROP_INIT_MODE, &mode), S_OK);
  EXPECT_EQ(mode.lVal, DB_MODE_READ | DB_MODE_SHARE_DENY_WRITE);
  connection_.Close();
  // Closing resets the flag. A connection object is used for one file after another, and the next
  // one may be writable.
  EXPECT_FALSE(connection_.IsReadOnly());
  EXPECT_EQ(FileBytes(path_), before);
}

TEST_F(ConnectionTest, DataLinksNameTheirProvider) {
  const std::string link = folder_.File("plant.udl");
  { std::ofstream(link) << "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=Microsoft.Jet.OLEDB.4.0;Data Source=" << path_ << "\r\n"; }
  ASSERT_TRUE(OpenPath(link)) << services_.BoxTexts();
  EXPECT_TRUE(connection_.IsFromDataLink());
  std::string shown;
  EXPECT_TRUE(connection_.GetDataSourcePath(shown));
  // For a data link the reported path is the .udl file the user opened, not the database it points
  // to.
  EXPECT_EQ(shown, link);

  // This link leads to the same good database, so only the provider's name can cause the refusal.
  const std::string other = folder_.File("other.udl");
  { std::ofstream(other) << "[oledb]\r\nProvider=SQLOLEDB.1;Data Source=" << path_ << "\r\n"; }
  EXPECT_FALSE(OpenPath(other));
  // The texts of all boxes are compared, so this also shows that opening the first link put up
  // none.
  EXPECT_EQ(services_.BoxTexts(), FormatDatabaseString(50026, {other}));
}

TEST_F(ConnectionTest, VersionAndStructureProblemsAreShown) {
  struct SCase {
    const char* damage;
    bool readOnly;
    UINT message;
    std::vector<std::string> inserts;
  };
  // Minor version 1 and major version 3 have messages of their own. A missing version table, a
  // zero database ID and a set InfoOnly share 50405. The repeated rows with readOnly set show that
  // agreeing to open for reading does not get round the version check.
  const std::vector<SCase> cases = {
      {"UPDATE DBVersions SET MinorVerNumber = 1", false, 50407, {}},
      {"UPDATE DBVersions SET MinorVerNumber = 1", true, 50407, {}},
      {"UPDATE DBVersions SET MajorVerNumber = 3", false, 50406, {}},
      {"DROP TABLE DBVersions", false, 50405, {}},
      {"DROP TABLE DBVersions", true, 50405, {}},
      {"UPDATE DBVersions SET DatabaseID = '{00000000-0000-0000-0000-000000000000}'", false, 50405, {}},
      {"UPDATE DBVersions SET InfoOnly = 1", false, 50405, {}},
      {"DROP TABLE Template2DataItems", false, 50401, {"Template2DataItems"}},
      {"ALTER TABLE Devices DROP COLUMN SuspendPeriod", false, 50400, {"Devices", "SuspendPeriod"}},
      {"DROP TABLE IDSequences", false, 50006, {"IDSequences"}},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.damage);
    const std::string path = folder_.File("damaged.mdb");
    CopyTemplateFile(path);
    RunDirect(path, test.damage);
    if (test.readOnly) chmod(path.c_str(), 0444);
    services_.boxes.clear();
    // The answers are set anew on each pass so that none is left over from the case before. In the
    // read-only cases Yes answers the question about reading, and the checks then follow.
    services_.answers = {IDYES};
    EXPECT_FALSE(OpenPath(path));
    EXPECT_FALSE(connection_.IsConnected());
    std::string expected;
    // Version problems follow a first part that names the file, 50408. A missing table or column
    // follows 50028 instead, while the missing IDSequences table is reported by 50006 alone. For
    // example, dropping Template2DataItems gives 50028 with the path, then 50401 with the table
    // name.
    if (test.message >= 50405 && test.message <= 50407) {
      expected = FormatDatabaseString(50408, {path}) + DatabaseString(test.message);
    } else if (test.message == 50400) {
      expected = FormatDatabaseString(50028, {path}) + FormatDatabaseString(50400, {test.inserts[0], test.inserts[1]});
    } else if (test.message == 50401) {
      expected = FormatDatabaseString(50028, {path}) + FormatDatabaseString(50401, {test.inserts[0]});
    } else {
      expected = FormatDatabaseString(test.message, {test.inserts[0]});
    }
    ASSERT_FALSE(services_.boxes.empty());
    // Only the last box is compared, because a read-only case shows its yes/no question first.
    EXPECT_EQ(services_.boxes.back().text, expected);
    EXPECT_EQ(services_.boxes.back().type, MB_OK | MB_ICONSTOP);
    chmod(path.c_str(), 0644);
    std::filesystem::remove(path);
  }
}

TEST_F(ConnectionTest, FilesThatAreNoUsableDatabaseFailWithTheProvidersWords) {
  // This is a sound SQLite file that merely lacks the expected tables. It gets the same box as a
  // database whose version table was dropped, and no exception.
  const std::string foreign = folder_.File("foreign.mdb");
  RunDirect(foreign, "CREATE TABLE Accounts (Id INTEGER, Owner TEXT);");
  EXPECT_FALSE(OpenPath(foreign));
  EXPECT_EQ(services_.BoxTexts(), FormatDatabaseString(50408, {foreign}) + DatabaseString(50405));

  // The first 5000 bytes keep SQLite's file header, so the file starts like a database but lacks
  // most of its pages.
  const std::string truncated = folder_.File("truncated.mdb");
  { std::ofstream(truncated, std::ios::binary) << FileBytes(path_).substr(0, 5000); }
  const std::string text = folder_.File("notes.mdb");
  { std::ofstream(text) << "Not a database at all.\n"; }
  for (const std::string& broken : {truncated, text}) {
    SCOPED_TRACE(broken);
    const std::string before = FileBytes(broken);
    try {
      OpenPath(broken);
      // This records the failure without leaving the test, so the second file is still tried.
      ADD_FAILURE() << "opened";
    } catch (const COLEDBException& exception) {
      const std::string message = Describe(exception);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // SQLite's own words after the prefix are left open.
      EXPECT_EQ(message.rfind(FormatDatabaseString(50002, {broken}) + "\r\n[SQLite] ", 0), 0u) << message;
    }
    EXPECT_FALSE(connection_.IsConnected());
    EXPECT_EQ(FileBytes(broken), before);
  }
}

TEST_F(ConnectionTest, TheProbeAnswersWithACode) {
  const std::string text = folder_.File("notes.mdb");
  { std::ofstream(text) << "Not a database at all.\n"; }
  const std::string noVersion = folder_.File("old.mdb");
  CopyTemplateFile(noVersion);
  RunDirect(noVersion, "DROP TABLE DBVersions");
  const std::string noTable = folder_.File("short.mdb");
  CopyTemplateFile(noTable);
  RunDirect(noTable, "DROP TABLE Ports");
  const std::string noSequences = folder_.File("noids.mdb");
  CopyTemplateFile(noSequences);
  RunDirect(noSequences, "DROP TABLE IDSequences");
  const std::string wrongType = folder_.File("plant.txt");
  std::filesystem::copy_file(path_, wrongType);
  // A file that is there but is no database gives kProbeNoConnection, while a path without a file
  // gives kProbeUnreadable. A database that opens but lacks its version table, a data table or
  // IDSequences gives kProbeUnusable.
  const std::vector<std::pair<std::string, int>> cases = {
      {path_, CDBConnect::kProbeUsable},       {noVersion, CDBConnect::kProbeUnusable},
      {noTable, CDBConnect::kProbeUnusable},   {noSequences, CDBConnect::kProbeUnusable},
      {text, CDBConnect::kProbeNoConnection},  {folder_.File("missing.mdb"), CDBConnect::kProbeUnreadable},
      {wrongType, CDBConnect::kProbeWrongType}};
  for (const auto& [path, code] : cases) {
    EXPECT_EQ(connection_.ProbeDatabase(path, "Admin", ""), code) << path;
    // The probe leaves nothing open, even after a usable database, so one connection object can
    // run through all the cases.
    EXPECT_FALSE(connection_.IsConnected());
  }
  // The same faults that put up a box or throw when a file is opened must come back here as a code
  // only.
  EXPECT_TRUE(services_.boxes.empty()) << services_.BoxTexts();
}

TEST_F(ConnectionTest, SaveAsCopiesTheOpenDatabaseAndOpensTheCopy) {
  // The row is not in the template, so finding it in the copy proves that the open database was
  // copied and not the template.
  RunDirect(path_, "PRAGMA foreign_keys=ON; INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Line', 1);");
  ASSERT_TRUE(OpenPath(path_)) << services_.BoxTexts();
  const std::string original = FileBytes(path_);
  const std::string copy = folder_.File("copy.mdb");
  services_.files = {copy};
  ASSERT_TRUE(connection_.SaveAs()) << services_.BoxTexts();
  std::string opened;
  connection_.GetDataSourcePath(opened);
  // After Save As the connection works on the copy, and the original stays as it was, byte for
  // byte.
  EXPECT_EQ(opened, copy);
  EXPECT_EQ(Rows(copy, "SELECT Name FROM Ports"), "Line;");
  EXPECT_EQ(Rows(copy, "SELECT count(*) FROM SimulationSignals"), "34;");
  EXPECT_EQ(FileBytes(path_), original);

  // The open database under another name is refused; a name in another case is another file here.
  const std::string alias = folder_.File("./copy.mdb");
  services_.files = {alias};
  EXPECT_FALSE(connection_.SaveAs());
  EXPECT_EQ(services_.BoxTexts(), FormatDatabaseString(50008, {alias}));
  services_.boxes.clear();
  services_.files = {folder_.File("COPY.mdb")};
  EXPECT_TRUE(connection_.SaveAs()) << services_.BoxTexts();
  EXPECT_EQ(Rows(folder_.File("COPY.mdb"), "SELECT Name FROM Ports"), "Line;");

  // A name with another extension: asked again, then given up.
  services_.files = {folder_.File("copy.txt")};
  // The No goes to the first box. The second box finds the queue empty and gets the fake's default
  // answer, and its text is the final refusal.
  services_.answers = {IDNO};
  services_.boxes.clear();
  EXPECT_FALSE(connection_.SaveAs());
  ASSERT_EQ(services_.boxes.size(), 2u);
  EXPECT_EQ(services_.boxes[1].text, FormatDatabaseString(50001, {folder_.File("copy.txt")}));
}

}  // namespace
}  // namespace quarnel::test
