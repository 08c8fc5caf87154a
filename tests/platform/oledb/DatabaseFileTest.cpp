// Whole files: compaction keeps every row and every autonumber counter and needs the file to
// itself; copies of a database in use are consistent databases of their own.

#include <fstream>

#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

using platform::oledb::CDatabaseFile;
using platform::text::ToWide;

// Tests compacting and copying of whole database files with data that makes a loss visible.
// Compact needs the file to itself, so the fixture's session_ and init_ must be released first;
// Copy works beside an open session, even one in a transaction. Results are read back by path and
// checked for content, application ID and integrity, and the folder is checked for leftover files.
class DatabaseFileTest : public DatabaseTest {
 protected:
  void Fill() {
    // Leaves much free space and a counter ahead of its rows. Of 400 ports with 4000 random bytes
    // each, 10 remain; DeletedObjects keeps the sequence numbers up to 390, while its counter
    // stands at 400.
    RunDirect(path_,
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
              "INSERT INTO DeletedObjects (TableID, ID) SELECT 1, i FROM n;"
              "INSERT INTO Ports (ID, Name, Data) SELECT ID, 'P' || ID, randomblob(4000) FROM DeletedObjects;"
              "DELETE FROM Ports WHERE ID > 10; DELETE FROM DeletedObjects WHERE Sequence > 390;");
  }
};

TEST_F(DatabaseFileTest, CompactionKeepsRowsAndCountersAndShrinksTheFile) {
  Fill();
  // The blobs are random, so the expected content has to be taken from the file before it is
  // compacted.
  const std::string before = QueryDirect(path_, "SELECT group_concat(ID || Name || hex(Data)) FROM Ports");
  const auto sizeBefore = std::filesystem::file_size(path_);
  EXPECT_EQ(CDatabaseFile::Compact(ToWide(path_)), DB_E_OBJECTOPEN);  // the fixture's session is open
  EXPECT_NE(LastErrorDescription().find(L"is open"), std::wstring::npos);

  session_.Release();
  init_.Release();
  ASSERT_EQ(CDatabaseFile::Compact(ToWide(path_)), S_OK) << platform::text::ToUtf8(LastErrorDescription());
  // About 1.6 million bytes of blobs were written and about 40,000 are still in use, so a quarter
  // is a generous bound.
  EXPECT_LT(std::filesystem::file_size(path_), sizeBefore / 4);
  EXPECT_EQ(QueryDirect(path_, "SELECT group_concat(ID || Name || hex(Data)) FROM Ports"), before);
  EXPECT_EQ(QueryDirect(path_, "PRAGMA application_id"), std::to_string(platform::oledb::kQuarnelApplicationId));
  EXPECT_EQ(QueryDirect(path_, "PRAGMA integrity_check"), "ok");
  EXPECT_FALSE(std::filesystem::exists(path_ + ".compacting"));
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));

  // Autonumbers are never reused, also not after compaction.
  CComPtr<IDBCreateCommand> session = OpenSession(OpenDataSource(path_));
  ASSERT_EQ(Exec(session, L"INSERT INTO DeletedObjects (TableID, ID) VALUES (1, 1)"), S_OK);
  // The next number after 400. Had the counter been rebuilt from the highest remaining row, it
  // would be 391.
  EXPECT_EQ(QueryDirect(path_, "SELECT max(Sequence) FROM DeletedObjects"), "401");
}

TEST_F(DatabaseFileTest, CompactionRefusesWhatIsNoDatabase) {
  session_.Release();
  init_.Release();
  EXPECT_EQ(CDatabaseFile::Compact(ToWide(folder_.File("absent.mdb"))), STG_E_FILENOTFOUND);
  const std::string text = folder_.File("text.mdb");
  std::filesystem::copy_file(path_, text);
  // Damage the copy's first page header so that it is no longer a database.
  {
    std::fstream file(text, std::ios::in | std::ios::out | std::ios::binary);
    // Exactly the 16 bytes of the signature at the start of an SQLite file are overwritten, so the
    // length stays the same. The enclosing block closes the stream, which puts the bytes in the
    // file before Compact reads it.
    file.write("Not SQLite at al", 16);
  }
  EXPECT_EQ(CDatabaseFile::Compact(ToWide(text)), E_FAIL);
  // The refused file keeps its size: it was neither replaced nor cut short.
  EXPECT_EQ(std::filesystem::file_size(text), std::filesystem::file_size(path_));
}

TEST_F(DatabaseFileTest, ACopyOfADatabaseInUseIsConsistent) {
  Fill();
  CComPtr<ITransactionLocal> transaction;
  ASSERT_EQ(session_.QueryInterface(&transaction), S_OK);
  ASSERT_EQ(transaction->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr), S_OK);
  // The transaction stays open until the end of the test, so Copy runs while a writer has changes
  // pending.
  ASSERT_EQ(Exec(session_, L"DELETE FROM Ports"), S_OK);  // not committed: the copy keeps the rows

  const std::string copy = folder_.File("Copy.mdb");
  ASSERT_EQ(CDatabaseFile::Copy(ToWide(path_), ToWide(copy)), S_OK) << platform::text::ToUtf8(LastErrorDescription());
  // The 10 ports that Fill left, as last committed.
  EXPECT_EQ(QueryDirect(copy, "SELECT count(*) FROM Ports"), "10");
  EXPECT_EQ(QueryDirect(copy, "PRAGMA application_id"), std::to_string(platform::oledb::kQuarnelApplicationId));
  EXPECT_EQ(QueryDirect(copy, "PRAGMA integrity_check"), "ok");
  // The copy is complete in one file, with no write-ahead log beside it that would have to travel
  // along.
  EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
  // An existing target is refused and not overwritten.
  EXPECT_EQ(CDatabaseFile::Copy(ToWide(path_), ToWide(copy)), platform::oledb::STG_E_FILEALREADYEXISTS);
  ASSERT_EQ(transaction->Abort(nullptr, FALSE, FALSE), S_OK);
}

}  // namespace
}  // namespace quarnel::test
