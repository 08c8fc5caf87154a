// Opening the configuration database and reading its tables: the two sources, the whole-table
// and change-window loaders, the deletion loader and the window of a table pass.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "platform/oledb/Session.h"
#include "runtime/configload/AddressSpaceAccessors.h"
#include "runtime/configload/ConfigurationSources.h"
#include "runtime/configload/OPCCommandLoader.h"
#include "tests/runtime/configload/ConfigurationTestSupport.h"

namespace quarnel::test {
namespace {

// Every test gets its own copy of the template, so rows written by one are not seen by another.
// Opening is a separate step because some tests first write rows, and others open a database of
// their own through the same data source and session members.
class CommandLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Config.mdb");
    CopyTemplate(path_);
  }
  void Open() {
    ASSERT_EQ(OpenJetDataSource(platform::text::ToWide(path_), dataSource_), S_OK);
    ASSERT_EQ(session_.Open(dataSource_), S_OK);
  }

  // Members are destroyed in reverse order: the session goes before its data source, and both go
  // before the folder that holds the file. Keep the declarations in this order.
  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  CDataSource dataSource_;
  CSession session_;
};

// Records the IDs it is handed; fails on the ID it is told to.
class CRecordingLoader : public COPCCommandLoader<CTemplateFoldersRootAccessor> {
 public:
  std::vector<LONG> ids;
  std::vector<LONG> parents;
  std::vector<std::string> names;
  std::vector<LONG> unread;
  // The tables used here have IDs from 1 upwards, so -1 matches no row and the load runs to its
  // end.
  LONG failOn = -1;

 protected:
  // The failing ID is tested before anything is recorded, so it does not appear in ids. The code
  // returned here is the one Load hands back.
  HRESULT ProcessRow() override {
    if (Record().m_ID == failOn) return E_ABORT;
    ids.push_back(Record().m_ID);
    parents.push_back(Record().m_ParentID);
    names.push_back(Record().m_Name);
    return S_OK;
  }
  // Called in place of ProcessRow for a row that arrived with a warning. The ID can still be read
  // from the record, although another column did not fit.
  void SkipUnreadRow() override { unread.push_back(Record().m_ID); }
};

using PositionMap = std::map<LONG, int>;

// Only the keys of the map matter to these tests. The loader looks each deletion record's ID up in
// the map and calls ProcessRow just for those it finds.
class CRecordingDeletedLoader : public COPCCommandDeletedLoader<PositionMap, CDeletedObjectsAccessor> {
 public:
  std::vector<LONG> ids;
  LONG failOn = -1;

 protected:
  // Unlike CRecordingLoader, this one records the ID before it fails, so ids lists every visit.
  // The failing ID keeps its entry in the map.
  HRESULT ProcessRow(PositionMap& map) override {
    ids.push_back(Record().m_ID);
    if (Record().m_ID == failOn) return E_INVALIDARG;
    map.erase(Record().m_ID);
    return S_OK;
  }
};

TEST_F(CommandLoaderTest, SourcesOpenReadOnlyWhateverTheFileOrTheDataLinkAsks) {
  Open();
  CCommand<CNoAccessor, CNoRowset> insert;
  EXPECT_TRUE(FAILED(insert.Open(session_, "INSERT INTO TableIDs (TableName) VALUES ('X')")));

  const std::string link = folder_.File("Config.udl");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is opened as a data link. Its Mode=ReadWrite must not make the insert below
  // succeed.
  std::ofstream(link) << "[oledb]\n; Everything after this line is an OLE DB initstring\n"
                      << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" << path_ << ";Mode=ReadWrite\n";
  CDataSource linked;
  ASSERT_EQ(OpenDataLinkDataSource(platform::text::ToWide(link), linked), S_OK);
  CSession linkedSession;
  ASSERT_EQ(linkedSession.Open(linked), S_OK);
  CCommand<CNoAccessor, CNoRowset> linkedInsert;
  EXPECT_TRUE(FAILED(linkedInsert.Open(linkedSession, "INSERT INTO TableIDs (TableName) VALUES ('X')")));

  CDataSource missing;
  EXPECT_TRUE(FAILED(OpenJetDataSource(platform::text::ToWide(folder_.File("None.mdb")), missing)));
  EXPECT_TRUE(FAILED(OpenDataLinkDataSource(platform::text::ToWide(folder_.File("None.udl")), missing)));
  // A failed open must not leave a new, empty database behind.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("None.mdb")));

  // The extension is compared without regard to case, and its dot is required: "udl" alone is no
  // data link.
  EXPECT_TRUE(IsDataLinkPath(L"/a/b.UDL"));
  EXPECT_FALSE(IsDataLinkPath(L"/a/b.mdb"));
  EXPECT_FALSE(IsDataLinkPath(L"udl"));
}

// The Sequence values run in a different order from the IDs, so the two orderings cannot be
// mistaken for each other.
TEST_F(CommandLoaderTest, TheWholeTableComesInIDOrderAndAWindowInChangeOrder) {
  Write(path_,
        "INSERT INTO Template1FoldersRoot (ID, ParentID, Name, Sequence) VALUES "
        "(1, 1, 'A', 5), (2, 1, 'B', 3), (3, 1, 'C', 4), (4, 1, 'D', 1), (5, 1, 'É', 2)");
  Open();
  struct Case {
    LONG from, to;
    std::vector<LONG> ids;
  };
  // A window excludes its start and includes its end. From 0 to 3 takes Sequence 1, 2 and 3, which
  // are the IDs 4, 5 and 2; from 5 to 9 takes nothing, because row 1 with Sequence 5 lies on the
  // excluded start.
  for (const Case& c : {Case{0, kWholeTable, {1, 2, 3, 4, 5}}, Case{0, 3, {4, 5, 2}}, Case{2, 4, {2, 3}},
                        Case{5, 9, {}}, Case{0, 0, {}}}) {
    CRecordingLoader loader;
    ASSERT_EQ(loader.Open(session_, L"Template1FoldersRoot", c.from, c.to), S_OK);
    // The end of the rowset is a success code and the normal result, also when no row matched.
    EXPECT_EQ(loader.Load(), DB_S_ENDOFROWSET);
    EXPECT_EQ(loader.ids, c.ids) << c.from << ".." << c.to;
  }
  // A non-ASCII name arrives whole.
  CRecordingLoader loader;
  ASSERT_EQ(loader.Open(session_, L"Template1FoldersRoot", 0, kWholeTable), S_OK);
  loader.Load();
  EXPECT_EQ(loader.names.back(), "É");

  CRecordingLoader missing;
  // A table that does not exist is reported by Open, before any Load.
  EXPECT_TRUE(FAILED(missing.Open(session_, L"NoSuchTable", 0, kWholeTable)));
}

TEST_F(CommandLoaderTest, AFailingRowEndsTheLoadAndAWarningSkipsOnlyItsRow) {
  // A table whose names are longer than the record holds: those rows come with a warning.
  const std::string wide = folder_.File("Wide.mdb");
  ASSERT_EQ(platform::oledb::CDatabaseFile::Create(platform::text::ToWide(wide)), S_OK);
  RunDirect(wide,
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, ParentID INTEGER, Name TEXT, Sequence INTEGER, Description TEXT);"
            "INSERT INTO T VALUES (1, 0, 'a', 1, ''), (2, 0, '" + std::string(300, 'x') +
                "', 2, ''), (3, 0, 'c', 3, ''), (4, 0, 'd', 4, ''), (5, 0, 'e', 5, '')");
  ASSERT_EQ(OpenJetDataSource(platform::text::ToWide(wide), dataSource_), S_OK);
  ASSERT_EQ(session_.Open(dataSource_), S_OK);

  CRecordingLoader loader;
  loader.failOn = 4;
  ASSERT_EQ(loader.Open(session_, L"T", 0, kWholeTable), S_OK);
  // Row 2 goes to the unread list and the load continues; row 4 fails and ends it, so row 5 is
  // never reached.
  EXPECT_EQ(loader.Load(), E_ABORT);
  EXPECT_EQ(loader.ids, (std::vector<LONG>{1, 3}));
  EXPECT_EQ(loader.unread, (std::vector<LONG>{2}));
}

// The defaults 7 and it's would show up in row 1 if a NULL were replaced by its column's default.
// It must read as 0 or an empty text, and must not keep what an earlier row left in the record.
TEST_F(CommandLoaderTest, ANullReadsAsZeroWhateverTheColumnsDefault) {
  const std::string defaults = folder_.File("Defaults.mdb");
  ASSERT_EQ(platform::oledb::CDatabaseFile::Create(platform::text::ToWide(defaults)), S_OK);
  RunDirect(defaults,
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, ParentID INTEGER DEFAULT 7, Name TEXT DEFAULT 'it''s', "
            "Sequence INTEGER, Description TEXT);"
            "INSERT INTO T VALUES (1, NULL, NULL, NULL, NULL), (2, 0, 'b', 2, NULL)");
  ASSERT_EQ(OpenJetDataSource(platform::text::ToWide(defaults), dataSource_), S_OK);
  ASSERT_EQ(session_.Open(dataSource_), S_OK);

  CRecordingLoader loader;
  ASSERT_EQ(loader.Open(session_, L"T", 0, kWholeTable), S_OK);
  EXPECT_EQ(loader.Load(), DB_S_ENDOFROWSET);
  EXPECT_EQ(loader.parents, (std::vector<LONG>{0, 0}));
  EXPECT_EQ(loader.names, (std::vector<std::string>{"", "b"}));
}

TEST_F(CommandLoaderTest, TheDeletionPassVisitsEveryRecordAndStopsItsNumberBeforeTheFirstRealFailure) {
  // Deletion records 1..5 of table 6 and one of another table; IDs 10, 11 and 13 are loaded.
  Write(path_,
        "INSERT INTO DeletedObjects (TableID, ID) VALUES (6, 10), (6, 12), (9, 11), (6, 11), (6, 13), (6, 14)");
  Open();
  struct Case {
    LONG failOn;
    std::vector<LONG> visited;
    HRESULT result;
    LONG lastDone;
  };
  // With 11 failing, the fourth deletion record is the first failure, so the number stops at 3 and
  // the result is S_FALSE. Without a failure it reaches 6, although the last record, ID 14, had
  // nothing to delete.
  for (const Case& c : {Case{-1, {10, 11, 13}, S_OK, 6}, Case{11, {10, 11, 13}, S_FALSE, 3}}) {
    // Built anew for each case, because the pass erases entries from it.
    PositionMap map = {{10, 0}, {11, 0}, {13, 0}};
    CRecordingDeletedLoader loader;
    loader.failOn = c.failOn;
    ASSERT_EQ(loader.Open(session_, 6, 1, 6), S_OK);
    LONG lastDone = 0;
    EXPECT_EQ(loader.Load(map, 6, &lastDone), c.result);
    // A record whose ID was never loaded (12, 14) is nothing to do; the pass goes on past a failure.
    EXPECT_EQ(loader.ids, c.visited);
    EXPECT_EQ(lastDone, c.lastDone);
    // ID 13 comes after the failing 11, so its absence proves that the pass went on.
    EXPECT_EQ(map.count(13), 0u);
  }
}

TEST(TablePassTest, AFullPassReadsTheWholeTableAndAnIncrementalOneOnlyANewWindow) {
  struct Case {
    bool incremental;
    LONG current, lastLoaded;
    bool reads;
    LONG from, to, advanced;
  };
  for (const Case& c : {
           Case{false, 7, 0, true, 0, kWholeTable, 7},
           Case{false, 0, 0, true, 0, kWholeTable, 0},  // no counter: read whole, number stays
           Case{true, 9, 4, true, 4, 9, 9},
           Case{true, 4, 4, false, 4, 4, 4},  // nothing new
           Case{true, 3, 4, false, 4, 3, 4},  // a counter that went back
           Case{true, 0, 0, false, 0, 0, 0},  // no counter: nothing read incrementally
       }) {
    // Both bounds start at -1 to show that Window writes them even when it answers that nothing is
    // to be read: a current number of 3 with 4 already loaded gives the bounds 4 and 3.
    LONG from = -1;
    LONG to = -1;
    EXPECT_EQ(STablePass::Window(c.incremental, c.current, c.lastLoaded, &from, &to), c.reads);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
    // The advanced number has a meaning only after a pass that read something.
    if (c.reads) {
      EXPECT_EQ(STablePass::Advanced(c.current, c.lastLoaded), c.advanced);
    }
  }
}

}  // namespace
}  // namespace quarnel::test
