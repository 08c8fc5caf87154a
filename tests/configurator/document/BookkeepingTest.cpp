// The change and deletion bookkeeping the runtime reads, as the document writes it: change numbers
// and counters outside and inside transaction scopes, the repair at every open for writing, the
// deletion records, and what happens when the database refuses.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/TransactionOb.h"
#include "tests/configurator/document/DocumentTestSupport.h"
#include "tests/support/TraceCapture.h"

namespace quarnel::test {
namespace {

class BookkeepingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Plant.mdb");
    CopyTemplateFile(path_);
  }

  bool Open() { return document_.Open(path_); }
  CDataAccessBase& Table(const char* name) { return document_.Table(name); }
  const CSession& Session() { return document_.Session(); }
  CRowValues Row(const char* table, const CRowValues& base, const Values& values) {
    return document_.Row(table, base, values);
  }
  CRowValues Insert(const char* table, const Values& values) { return document_.Insert(table, values); }
  std::string Counter(const std::string& name) {
    return Rows(path_, "SELECT ID FROM IDSequences WHERE SeqName = '" + name + "'");
  }
  // A port with a device below it, both saved.
  void PortAndDevice() {
    Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
    Insert("Devices", {{"Name", CComVariant(L"Plc")}, {"ParentID", CComVariant(LONG{1})}});
  }

  TempRegistry registry_;
  TempFolder folder_;
  CFakeUIServices services_;
  std::string path_;
  CTestDocument document_;
};

TEST_F(BookkeepingTest, ARowOutsideAnyScopeTakesTheNextNumberAndRaisesTheCounterAtOnce) {
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  const CRowValues port = Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
  EXPECT_EQ(Rows(path_, "SELECT ID, Sequence, Name, BaudRate FROM Ports"), "1|1|Line|9600;");
  EXPECT_EQ(Counter("$Ports"), "2;");
  EXPECT_EQ(Counter("Ports"), "2;");

  RunDirect(path_, "UPDATE IDSequences SET ID = 7 WHERE SeqName = '$Ports'");
  CRowValues edited = Row("Ports", port, {{"BaudRate", CComVariant(LONG{19200})}});
  EXPECT_TRUE(document_.WriteRow(Table("Ports"), port, edited, false));
  EXPECT_EQ(Rows(path_, "SELECT Sequence, BaudRate FROM Ports"), "7|19200;");
  EXPECT_EQ(Counter("$Ports"), "8;");

  // A save that fails still leaves its number behind it.
  CRowValues duplicate = Row("Ports", document_.NewRowValues(Table("Ports")),
                             {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
  EXPECT_THROW(document_.WriteRow(Table("Ports"), document_.NewRowValues(Table("Ports")), duplicate, true),
               COLEDBException);
  EXPECT_EQ(Counter("$Ports"), "9;");
  EXPECT_EQ(Rows(path_, "SELECT count(*) FROM Ports"), "1;");
}

TEST_F(BookkeepingTest, AScopesRowsAndCountersReachTheFileTogetherAtItsEnd) {
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  PortAndDevice();
  RunDirect(path_, "UPDATE IDSequences SET ID = 40 WHERE SeqName = '$DataItemsRoot'");
  {
    CTransactionOb multiply(&document_, CTransactionOb::kMultiply);
    for (int i = 0; i < 10; ++i) {
      const std::wstring name = L"Copy" + std::to_wstring(i);
      Insert("DataItemsRoot", {{"Name", CComVariant(name.c_str())}, {"ParentID", CComVariant(LONG{1})}});
      if (i == 4) {
        // A row that fails rolls back alone and the scope goes on.
        EXPECT_THROW(Insert("DataItemsRoot", {{"Name", CComVariant(L"Copy0")}, {"ParentID", CComVariant(LONG{1})}}),
                     COLEDBException);
      }
    }
    // A row whose second statement fails (its array value is too long) rolls back whole.
    CComVariant tooLong;
    tooLong.vt = VT_ARRAY | VT_UI1;
    tooLong.parray = SafeArrayCreateVector(VT_UI1, 0, 300);
    EXPECT_THROW(Insert("DataItemsRoot", {{"Name", CComVariant(L"Half")}, {"ParentID", CComVariant(LONG{1})},
                                          {"ManualValue", tooLong}}),
                 COLEDBException);
    {
      CTransactionOb nested(&document_, CTransactionOb::kPaste);
      Insert("DataItemsRoot", {{"Name", CComVariant(L"Pasted")}, {"ParentID", CComVariant(LONG{1})}});
    }
    // Another reader sees nothing of the scope yet.
    EXPECT_EQ(Rows(path_, "SELECT count(*) FROM DataItemsRoot"), "0;");
    EXPECT_EQ(Counter("$DataItemsRoot"), "40;");
  }
  EXPECT_EQ(Rows(path_, "SELECT min(Sequence), max(Sequence), count(*) FROM DataItemsRoot"), "40|52|11;");
  EXPECT_EQ(Rows(path_, "SELECT count(*) FROM DataItemsRoot WHERE Sequence IN (45, 51) OR Name = 'Half'"), "0;");
  EXPECT_EQ(Counter("$DataItemsRoot"), "53;");
}

TEST_F(BookkeepingTest, DeletionsLeaveRecordsAndRaiseTheDeletionCounter) {
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
  std::vector<CRowValues> devices;
  for (const wchar_t* name : {L"A", L"B", L"C"})
    devices.push_back(Insert("Devices", {{"Name", CComVariant(name)}, {"ParentID", CComVariant(LONG{1})}}));
  document_.DeleteRow(Table("Devices"), devices[0]);
  EXPECT_EQ(Rows(path_, "SELECT Sequence, TableID, ID FROM DeletedObjects"), "1|6|1;");
  EXPECT_EQ(Counter("$Del$Devices"), "2;");
  {
    CTransactionOb move(&document_, CTransactionOb::kPaste);
    document_.DeleteRow(Table("Devices"), devices[1]);
    document_.DeleteRow(Table("Devices"), devices[2]);
    EXPECT_EQ(Counter("$Del$Devices"), "2;");
  }
  EXPECT_EQ(Rows(path_, "SELECT Sequence, ID FROM DeletedObjects WHERE TableID = 6"), "1|1;2|2;3|3;");
  EXPECT_EQ(Counter("$Del$Devices"), "4;");
  EXPECT_EQ(Rows(path_, "SELECT count(*) FROM Devices"), "0;");
}

TEST_F(BookkeepingTest, AnOpenForWritingRepairsTheBookkeeping) {
  RunDirect(path_,
            "PRAGMA foreign_keys=ON;"
            "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'Line', 3);"
            "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (1, 1, 'A', 12), (2, 1, 'B', 4);"
            "UPDATE IDSequences SET ID = 5 WHERE SeqName = '$Devices';"
            "UPDATE IDSequences SET ID = 90 WHERE SeqName = '$Ports';"
            "DELETE FROM IDSequences WHERE SeqName IN ('$Del$Devices', '$Folders');"
            "DELETE FROM TableIDs WHERE TableName = 'Folders';"
            "INSERT INTO DeletedObjects (TimeStamp, TableID, ID) VALUES "
            "  (julianday('now', 'localtime') - 2415018.5 - 2.0 / 24, 6, 7),"
            "  (julianday('now', 'localtime') - 2415018.5, 6, 8);");
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  EXPECT_EQ(Counter("$Devices"), "13;");
  EXPECT_EQ(Counter("$Ports"), "90;");  // never lowered
  EXPECT_EQ(Counter("$Del$Devices"), "3;");
  EXPECT_EQ(Counter("$Folders"), "");  // a table without rows gets no counter
  EXPECT_EQ(Rows(path_, "SELECT ID FROM DeletedObjects"), "8;");  // older than an hour: gone
  EXPECT_EQ(Rows(path_, "SELECT ID FROM TableIDs WHERE TableName = 'Folders'"), "20;");
  EXPECT_EQ(document_.GetDeletedObjects().TableNumber("Folders"), 20);

  // Without deletion records a missing deletion counter stays missing.
  document_.OnCloseDocument();
  RunDirect(path_, "DELETE FROM DeletedObjects; DELETE FROM IDSequences WHERE SeqName = '$Del$Ports'");
  ASSERT_TRUE(Open());
  EXPECT_EQ(Counter("$Del$Ports"), "");
}

TEST_F(BookkeepingTest, AReadOnlyOpenWritesNothing) {
  RunDirect(path_, "DELETE FROM TableIDs WHERE TableName = 'Folders'; UPDATE IDSequences SET ID = 1 "
                   "WHERE SeqName = '$Conversions'");
  chmod(path_.c_str(), 0444);
  const std::string before = FileBytes(path_);
  services_.answers = {IDYES};
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  EXPECT_TRUE(document_.GetDBAccess().IsReadOnly());
  EXPECT_FALSE(document_.GetModifiedSequences().IsActive());
  EXPECT_FALSE(document_.GetDeletedObjects().IsReady());
  document_.OnCloseDocument();
  EXPECT_EQ(FileBytes(path_), before);
}

TEST_F(BookkeepingTest, NewRowsTakeTheDatabasesDefaults) {
  // A default naming a string resource is expanded, and written: the database would store the name.
  RunDirect(path_, "UPDATE QuarnelColumnDefaults SET DefaultText = '\"%RESOURCE_ID%=40508\"' WHERE "
                   "TableName = 'Template1FoldersRoot' AND ColumnName = 'Name'");
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  const CRowValues folder = document_.NewRowValues(Table("Template1FoldersRoot"));
  EXPECT_EQ(std::wstring(folder[2].bstrVal), L"Address Space");
  EXPECT_EQ(folder[4].vt, VT_EMPTY);  // Description has no default
  Insert("Template1FoldersRoot", {{"ParentID", CComVariant(LONG{1})}});
  EXPECT_EQ(Rows(path_, "SELECT Name FROM Template1FoldersRoot"), "Address Space;");

  Insert("LimitAlarmDefinitions", {{"ParentID", CComVariant(LONG{1})}});
  EXPECT_EQ(Rows(path_, "SELECT ID, Name, LoLoSeverity, LoSeverity, HiSeverity, HiHiSeverity FROM "
                        "LimitAlarmDefinitions WHERE ID = 101"),
            "101|New Limit Alarm Definition|850|500|500|850;");
  EXPECT_EQ(document_.EvaluateColumnDefault("\"NewPort\"").vt, VT_BSTR);
  PortAndDevice();
  Insert("DataItemsRoot", {{"ParentID", CComVariant(LONG{1})}});
  EXPECT_EQ(Rows(path_, "SELECT Conversion, UseConversion, LocationType, StartingAddress, ModbusType, DataLength, "
                        "BitCount, VectorNumElements, VectorLowerBound FROM DataItemsRoot"),
            "1|-1|4|1|7|10|1|20|0;");
}

TEST_F(BookkeepingTest, EveryNewRowTakesTheDefaultsOfTheOpenFileAndRepeatsAFailedConversionsMessage) {
  // The defaults are worked out once per table: a second row must still show the message of a
  // default that does not convert, and another file's defaults must replace the first file's.
  const std::string other = folder_.File("Other.mdb");
  CopyTemplateFile(other);
  RunDirect(path_, "UPDATE QuarnelColumnDefaults SET DefaultText = '\"many\"' WHERE "
                   "TableName = 'LimitAlarmDefinitions' AND ColumnName = 'LoLoSeverity'");
  RunDirect(other, "UPDATE QuarnelColumnDefaults SET DefaultText = '600' WHERE "
                   "TableName = 'LimitAlarmDefinitions' AND ColumnName = 'LoSeverity'");
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  const auto number = [](const CComVariant& value) {
    CComVariant copy(value);
    return SUCCEEDED(copy.ChangeType(VT_I4)) ? copy.lVal : -1;
  };
  int loLo = -1, lo = -1;
  Table("LimitAlarmDefinitions").FindColumn("LoLoSeverity", &loLo);
  Table("LimitAlarmDefinitions").FindColumn("LoSeverity", &lo);
  for (size_t row = 1; row <= 2; ++row) {
    const CRowValues values = document_.NewRowValues(Table("LimitAlarmDefinitions"));
    EXPECT_EQ(values[loLo].vt, VT_BSTR);
    EXPECT_EQ(number(values[lo]), 500);
    EXPECT_EQ(services_.boxes.size(), row) << services_.BoxTexts();
  }
  ASSERT_TRUE(document_.Open(other)) << services_.BoxTexts();
  const CRowValues values = document_.NewRowValues(Table("LimitAlarmDefinitions"));
  EXPECT_EQ(number(values[loLo]), 850);
  EXPECT_EQ(number(values[lo]), 600);
}

TEST_F(BookkeepingTest, ACounterThatCannotBeWrittenWaitsForTheNextFlush) {
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  TraceCapture trace;
  RunDirect(path_, "CREATE TABLE Block (X INTEGER); INSERT INTO Block VALUES (1);"
                   "CREATE TRIGGER Refuse BEFORE UPDATE ON IDSequences WHEN EXISTS (SELECT 1 FROM Block) "
                   "AND NEW.SeqName = '$Ports' BEGIN SELECT RAISE(ABORT, 'counter refused'); END;");
  Insert("Ports", {{"Name", CComVariant(L"First")}, {"ParentID", CComVariant(LONG{1})}});
  EXPECT_EQ(Counter("$Ports"), "1;");
  EXPECT_TRUE(trace.Contains("Can't update IDSequences"));
  EXPECT_EQ(document_.GetModifiedSequences().Cached("$Ports"), 2);

  RunDirect(path_, "DELETE FROM Block");
  Insert("Ports", {{"Name", CComVariant(L"Second")}, {"ParentID", CComVariant(LONG{1})}});
  EXPECT_EQ(Rows(path_, "SELECT Name, Sequence FROM Ports ORDER BY ID"), "First|1;Second|2;");
  EXPECT_EQ(Counter("$Ports"), "3;");
}

TEST_F(BookkeepingTest, AChangeNumberThatCannotBeReadFailsTheWrite) {
  ASSERT_TRUE(Open()) << services_.BoxTexts();
  const CRowValues port = Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
  RunDirect(path_, "ALTER TABLE IDSequences RENAME TO Gone");
  CRowValues edited = Row("Ports", port, {{"Name", CComVariant(L"Renamed")}});
  try {
    document_.WriteRow(Table("Ports"), port, edited, false);
    FAIL() << "written without a change number";
  } catch (const COLEDBException& exception) {
    EXPECT_NE(Describe(exception).find("[SQLite] no such table: IDSequences"), std::string::npos)
        << Describe(exception);
  }
  RunDirect(path_, "ALTER TABLE Gone RENAME TO IDSequences");
  EXPECT_EQ(Rows(path_, "SELECT Name, Sequence FROM Ports"), "Line|1;");
}

TEST_F(BookkeepingTest, AnotherWritersLockFailsTheOpenAndTheSaveUntilItIsGone) {
  const std::string before = FileBytes(path_);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    Open();
    ADD_FAILURE() << "opened for writing under another writer's lock";
  } catch (const COLEDBException& exception) {
    const std::string message = Describe(exception);
    EXPECT_EQ(message.rfind(FormatDatabaseString(50002, {path_}) + "\r\n[SQLite] database is locked", 0), 0u)
        << message;
  }
  EXPECT_FALSE(document_.GetDBAccess().IsConnected());
  sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  EXPECT_EQ(FileBytes(path_), before);

  ASSERT_TRUE(Open()) << services_.BoxTexts();
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_THROW(Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}}),
               COLEDBException);
  sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(Rows(path_, "SELECT count(*) FROM Ports"), "0;");
  Insert("Ports", {{"Name", CComVariant(L"Line")}, {"ParentID", CComVariant(LONG{1})}});
  EXPECT_EQ(Rows(path_, "SELECT Name, Sequence FROM Ports"), "Line|1;");
}

}  // namespace
}  // namespace quarnel::test
