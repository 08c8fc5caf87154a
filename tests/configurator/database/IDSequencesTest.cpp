// New row IDs from IDSequences: blocks reserved ahead, sequences that do not exist yet, the caller's
// transaction left alone, failures that change no row and never hand out -1, and the table check.

#include <gtest/gtest.h>

#include "configurator/database/OPCIDs.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// These tests run COPCIDs on a session opened on a fresh template copy and compare the IDs it
// hands out with the table's rows. The rows are read through a separate SQLite connection, which
// sees committed changes only. An ID counter that is reserved but still uncommitted would
// therefore not show up there.
class IDSequencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Ids.mdb");
    CopyTemplateFile(path_);
    ASSERT_EQ(OpenTestSession(path_, dataSource_, session_), S_OK);
  }
  // The column holds the next free ID, not the last one given: after 100 is handed out it reads
  // 101. A sequence without a row gives an empty string.
  std::string Row(const std::string& name) {
    return Rows(path_, "SELECT ID FROM IDSequences WHERE SeqName = '" + name + "'");
  }

  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  CDataSource dataSource_;
  CSession session_;
};

TEST_F(IDSequencesTest, ASequenceWithoutARowStartsAt100) {
  RunDirect(path_, "DELETE FROM IDSequences WHERE SeqName = 'Ports'");
  COPCIDs ids(session_);
  EXPECT_EQ(ids.GetNewID("Ports").lVal, 100);
  EXPECT_EQ(Row("Ports"), "101;");
  EXPECT_EQ(ids.GetNewID("Ports").lVal, 101);
  EXPECT_EQ(Row("Ports"), "102;");
  // The template's own sequences go on from its rows.
  EXPECT_EQ(ids.GetNewID("Conversions").lVal, 105);
  EXPECT_EQ(ids.GetNewID("DataItems").lVal, 1);
}

TEST_F(IDSequencesTest, ABlockReservedAheadIsHandedOutFromMemory) {
  RunDirect(path_, "UPDATE IDSequences SET ID = 500 WHERE SeqName = 'DataItems'");
  COPCIDs ids(session_);
  ids.PreReserveIDs("DataItems", 20);
  EXPECT_EQ(Row("DataItems"), "520;");
  // Reserving 20 from 500 moves the row to 520 at once and leaves 500 to 519 in memory. The row
  // stays at 520 until the block is used up, and the next request moves it to 521.
  for (LONG expected = 500; expected < 520; ++expected) EXPECT_EQ(ids.GetNewID("DataItems").lVal, expected);
  EXPECT_EQ(Row("DataItems"), "520;");
  EXPECT_EQ(ids.GetNewID("DataItems").lVal, 520);
  EXPECT_EQ(Row("DataItems"), "521;");

  // Five wanted while four are cached: the fifth is fetched when needed.
  ids.PreReserveIDs("Devices", 4);
  EXPECT_EQ(ids.CachedCount("Devices"), 4);
  // A request larger than the cache does not top it up while IDs are left. The template's row of 1
  // became 5 with the first four, and it stays there.
  ids.PreReserveIDs("Devices", 5);
  EXPECT_EQ(ids.CachedCount("Devices"), 4);
  EXPECT_EQ(Row("Devices"), "5;");
}

TEST_F(IDSequencesTest, TheCallersTransactionIsLeftToTheCaller) {
  COPCIDs ids(session_);
  ASSERT_EQ(session_.StartTransaction(), S_OK);
  EXPECT_EQ(ids.GetNewID("Ports").lVal, 1);
  XACTTRANSINFO info{};
  // The call succeeds only while a transaction is active, so GetNewID has neither committed nor
  // ended the one the caller started. The abort then undoes the reservation too, and the row is
  // back at 1.
  EXPECT_EQ(session_.GetTransactionInfo(&info), S_OK);
  ASSERT_EQ(session_.Abort(), S_OK);
  EXPECT_EQ(Row("Ports"), "1;");
}

TEST_F(IDSequencesTest, AFailedReservationChangesNothingAndHandsOutNothing) {
  // A row that vanishes when made leaves nothing to read back.
  RunDirect(path_, "CREATE TRIGGER Eat AFTER INSERT ON IDSequences WHEN NEW.SeqName = 'Vanishing' "
                   "BEGIN DELETE FROM IDSequences WHERE SeqName = NEW.SeqName; END;");
  COPCIDs ids(session_);
  try {
    ids.GetNewID("Vanishing");
    FAIL() << "an ID was handed out";
  } catch (const COLEDBException& exception) {
    // Passing false leaves out the provider's part, so only the layer's own message remains.
    EXPECT_EQ(exception.GetFullMessage(false), "Can't get new ID from sequence 'Vanishing'.\r\n");
  }

  // A database that refuses the update: the provider's words come along.
  CDataSource readOnly;
  CSession reader;
  // This second session on the same file is opened for reading only, so its update must fail while
  // the row can still be read.
  ASSERT_EQ(OpenTestSession(path_, readOnly, reader, DB_MODE_READ), S_OK);
  COPCIDs refused(reader);
  try {
    refused.GetNewID("Ports");
    FAIL() << "an ID was handed out";
  } catch (const COLEDBException& exception) {
    const std::string message = Describe(exception);
    EXPECT_EQ(message.rfind("Can't get new ID from sequence 'Ports'.\r\n[SQLite] ", 0), 0u) << message;
  }
  EXPECT_EQ(Row("Ports"), "1;");
}

TEST_F(IDSequencesTest, TheTableCheckNamesWhatIsMissing) {
  CFakeUIServices services;
  COPCIDs ids(session_);
  EXPECT_TRUE(ids.CheckTable(false));
  session_.Close();
  dataSource_.Close();
  struct SCase {
    const char* damage;
    bool passes;
    const char* box;
  };
  // Column names match whatever their case, so the first entry passes. The others each name the
  // first thing found missing.
  const std::vector<SCase> cases = {
      {"ALTER TABLE IDSequences RENAME COLUMN SeqName TO seqname; ALTER TABLE IDSequences RENAME COLUMN ID TO id;",
       true, ""},
      {"ALTER TABLE IDSequences RENAME COLUMN ID TO Number;", false, "Missing column 'ID' in table 'IDSequences'."},
      {"ALTER TABLE IDSequences RENAME COLUMN SeqName TO Name;", false,
       "Missing column 'SeqName' in table 'IDSequences'."},
      {"DROP TABLE IDSequences;", false, "Missing table 'IDSequences'."},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.damage);
    const std::string path = folder_.File("Damaged.mdb");
    CopyTemplateFile(path);
    RunDirect(path, test.damage);
    CDataSource dataSource;
    CSession session;
    ASSERT_EQ(OpenTestSession(path, dataSource, session), S_OK);
    COPCIDs damaged(session);
    services.boxes.clear();
    // With true the check gives its result silently, and with false it also shows the box. Both
    // calls must agree on the result.
    EXPECT_EQ(damaged.CheckTable(true), test.passes);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(damaged.CheckTable(false), test.passes);
    EXPECT_EQ(services.BoxTexts(), test.box);
  }
}

}  // namespace
}  // namespace quarnel::test
