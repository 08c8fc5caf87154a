// Command texts: the three rewritten forms, one statement per command, the read-only dialect and
// rows affected.

#include "platform/oledb/JetSqlRewriter.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

using platform::oledb::CJetSqlRewriter;

TEST(JetSqlRewriterTest, RewritesOnlyTheThreeForms) {
  struct Case {
    const char* jet;
    const char* expected;
  } cases[] = {
      {"UPDATE Ports SET Ports.[Simulate] = -1 WHERE Ports.[ID] = 7",
       "UPDATE Ports SET [Simulate] = -1 WHERE Ports.[ID] = 7"},
      {"UPDATE Ports SET Ports.[Name] = ? , ports.Rate = ?  WHERE Ports.[ID] = 7",
       "UPDATE Ports SET [Name] = ? , Rate = ?  WHERE Ports.[ID] = 7"},
      {"UPDATE [Ports] SET [Ports].[Name] = 'Ports.[Name] = 1', Ports.[Rate] = (SELECT Ports.Rate) WHERE 1",
       "UPDATE [Ports] SET [Name] = 'Ports.[Name] = 1', [Rate] = (SELECT Ports.Rate) WHERE 1"},
      {"UPDATE Ports SET Devices.[Name] = 1", "UPDATE Ports SET Devices.[Name] = 1"},
      {"SELECT [T1].[ID] FROM Ports AS [T1] ", "SELECT [T1].[ID] FROM Ports AS [T1] "},
      {"select @@identity", "SELECT last_insert_rowid()"},
      {"SELECT @@IDENTITY;", "SELECT last_insert_rowid()"},
      {"SELECT @@IDENTITY, 1", "SELECT @@IDENTITY, 1"},
      {"-- SELECT @@IDENTITY\nSELECT 1", "-- SELECT @@IDENTITY\nSELECT 1"},
  };
  for (const auto& c : cases) {
    CJetSqlRewriter::Result result;
    // Rewrite answers true for a text it leaves alone as well; false is kept for a text it
    // refuses, as the purge test below shows.
    ASSERT_TRUE(CJetSqlRewriter::Rewrite(c.jet, result)) << c.jet;
    EXPECT_EQ(result.text, c.expected);
    EXPECT_FALSE(result.hours);
  }
}

TEST(JetSqlRewriterTest, ThePurgeTakesAWholeNumberAsAParameter) {
  CJetSqlRewriter::Result result;
  ASSERT_TRUE(CJetSqlRewriter::Rewrite("EXECUTE procClearDeletedObjects 48", result));
  EXPECT_EQ(result.hours, 48);
  // The number must be gone from the text, because it reaches the statement as a parameter through
  // hours and not as SQL.
  EXPECT_EQ(result.text.find("48"), std::string::npos);
  // Refused in turn: no number, a second statement behind the number, a fraction, a number beyond
  // 32 bits, a negative number and a second number.
  for (const char* bad : {"EXECUTE procClearDeletedObjects", "EXECUTE procClearDeletedObjects 1; DROP TABLE Ports",
                          "EXECUTE procClearDeletedObjects 1.5", "EXECUTE procClearDeletedObjects 99999999999",
                          "EXECUTE procClearDeletedObjects -1", "EXECUTE procClearDeletedObjects 1 2"}) {
    EXPECT_FALSE(CJetSqlRewriter::Rewrite(bad, result)) << bad;
  }
}

class CommandTest : public DatabaseTest {
 protected:
  // The names and types that IColumnsInfo gives for a rowset's columns.
  static std::vector<std::pair<std::wstring, DBTYPE>> ColumnInfo(IRowset* rowset) {
    std::vector<std::pair<std::wstring, DBTYPE>> result;
    CComPtr<IColumnsInfo> info;
    EXPECT_EQ(rowset->QueryInterface(&info), S_OK);
    DBORDINAL count = 0;
    DBCOLUMNINFO* columns = nullptr;
    OLECHAR* strings = nullptr;
    // GetColumnInfo hands over two blocks that the caller frees. The names point into the strings
    // block, so they are copied into wstrings before either block is freed.
    EXPECT_EQ(info->GetColumnInfo(&count, &columns, &strings), S_OK);
    for (DBORDINAL i = 0; i < count; ++i) result.emplace_back(columns[i].pwszName, columns[i].wType);
    CoTaskMemFree(columns);
    CoTaskMemFree(strings);
    return result;
  }
};

TEST_F(CommandTest, RewrittenFormsRunAsTheSystemWritesThem) {
  ASSERT_EQ(Exec(session_, L"INSERT INTO Ports (ID, Name) VALUES (7, 'COM1')"), S_OK);
  DBROWCOUNT affected = 0;
  ASSERT_EQ(Exec(session_, L"UPDATE Ports SET Ports.[Simulate] = -1 WHERE Ports.[ID] = 7", &affected), S_OK);
  EXPECT_EQ(affected, 1);
  EXPECT_EQ(QueryDirect(path_, "SELECT Simulate FROM Ports WHERE ID = 7"), "-1");

  // Two inserts make the expected identity 2, which differs from the 7 inserted into Ports above.
  // The query has to run on the same session, since SQLite keeps the last inserted row id per
  // connection.
  ASSERT_EQ(Exec(session_, L"INSERT INTO TableIDs (TableName) VALUES ('Ports')"), S_OK);
  ASSERT_EQ(Exec(session_, L"INSERT INTO TableIDs (TableName) VALUES ('Devices')"), S_OK);
  CComPtr<IRowset> rowset = Query(session_, L"SELECT @@IDENTITY");
  LONG identity = 0;
  ASSERT_EQ(MoveNext(rowset, MakeAccessor(rowset, {Binding(1, DBTYPE_I4, 0)}), &identity), S_OK);
  EXPECT_EQ(identity, 2);

  // Stamps are local time in days: row 10 is 3 days or 72 hours old, row 11 is 1/24 day or one
  // hour old. A limit of 48 hours falls between them, so the purge takes row 10 and leaves 11.
  RunDirect(path_, "INSERT INTO DeletedObjects (TimeStamp, TableID, ID) VALUES "
                   "(julianday('now','localtime') - 2415018.5 - 3, 1, 10),"
                   "(julianday('now','localtime') - 2415018.5 - 1.0 / 24, 1, 11);");
  ASSERT_EQ(Exec(session_, L"EXECUTE procClearDeletedObjects 48", &affected), S_OK);
  EXPECT_EQ(affected, 1);
  EXPECT_EQ(QueryDirect(path_, "SELECT group_concat(ID) FROM DeletedObjects"), "11");
  EXPECT_EQ(Exec(session_, L"EXECUTE procClearDeletedObjects x"), DB_E_ERRORSINCOMMAND);
}

TEST_F(CommandTest, ACommandRunsOneStatementOnly) {
  EXPECT_EQ(Exec(session_, L"DELETE FROM Ports; DROP TABLE Ports"), DB_E_ERRORSINCOMMAND);
  EXPECT_NE(LastErrorDescription().find(L"one statement"), std::wstring::npos);
  // The table is looked up past the provider to prove that the DROP behind the semicolon never
  // ran.
  EXPECT_EQ(QueryDirect(path_, "SELECT count(*) FROM sqlite_schema WHERE name = 'Ports'"), "1");
  // A semicolon followed by nothing but blanks does not count as a second statement.
  EXPECT_EQ(Exec(session_, L"DELETE FROM Ports ; "), S_OK);
  EXPECT_EQ(Exec(session_, L"   "), DB_E_ERRORSINCOMMAND);
  CComPtr<ICommandText> command = MakeCommand(session_, L"");
  EXPECT_EQ(command->Execute(nullptr, IID_NULL, nullptr, nullptr, nullptr), DB_E_NOCOMMAND);
  EXPECT_EQ(Exec(session_, L"SELECT FROM"), DB_E_ERRORSINCOMMAND);
}

TEST_F(CommandTest, TheReadOnlyDialectRefusesChanges) {
  HRESULT hr = S_OK;
  CComPtr<IRowset> rowset = Query(session_, L"SELECT 'NewPort'", &hr, nullptr, DBGUID_READONLYSQL);
  EXPECT_EQ(hr, S_OK);
  // Query reports its result through hr here, so a refusal can be compared without a rowset.
  Query(session_, L"DELETE FROM Ports", &hr, nullptr, DBGUID_READONLYSQL);
  EXPECT_EQ(hr, DB_E_ERRORSINCOMMAND);
  // This text changes nothing and is still refused with the same code, so the code alone does not
  // tell that a command tried to write.
  Query(session_, L"SELECT Now() FROM DUAL", &hr, nullptr, DBGUID_READONLYSQL);
  EXPECT_EQ(hr, DB_E_ERRORSINCOMMAND);
}

TEST_F(CommandTest, RowsetsEndAndReleaseTheirRows) {
  RunDirect(path_, "INSERT INTO Ports (ID, Name) VALUES (1, 'A'), (2, 'B');");
  CComPtr<IRowset> rowset = Query(session_, L"SELECT ID FROM Ports ORDER BY ID");
  const HACCESSOR accessor = MakeAccessor(rowset, {Binding(1, DBTYPE_I4, 0)});
  HROW row = DB_NULL_HROW;
  // rows points at the test's own handle, so the rowset fills row instead of allocating an array
  // that would have to be freed.
  HROW* rows = &row;
  DBCOUNTITEM obtained = 0;
  ASSERT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &obtained, &rows), S_OK);
  // With row 1 still held, the next fetch is refused and must not move the position: the MoveNext
  // below still finds ID 2.
  EXPECT_EQ(rowset->GetNextRows(DB_NULL_HCHAPTER, 0, 1, &obtained, &rows), DB_E_ROWSNOTRELEASED);
  ASSERT_EQ(rowset->ReleaseRows(1, &row, nullptr, nullptr, nullptr), S_OK);
  LONG id = 0;
  // row keeps its old value after the release, and the rowset has to recognise that handle as no
  // longer valid.
  EXPECT_EQ(rowset->GetData(row, accessor, &id), DB_E_BADROWHANDLE);
  EXPECT_EQ(MoveNext(rowset, accessor, &id), S_OK);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(MoveNext(rowset, accessor, &id), DB_S_ENDOFROWSET);
  // Asking again past the end gives the same answer and no error, until RestartPosition goes back
  // to the first row.
  EXPECT_EQ(MoveNext(rowset, accessor, &id), DB_S_ENDOFROWSET);
  ASSERT_EQ(rowset->RestartPosition(DB_NULL_HCHAPTER), S_OK);
  EXPECT_EQ(MoveNext(rowset, accessor, &id), S_OK);
  EXPECT_EQ(id, 1);

  // A query that finds nothing still gives a rowset; the end shows only at the first MoveNext.
  CComPtr<IRowset> empty = Query(session_, L"SELECT ID FROM Ports WHERE ID > 5");
  EXPECT_EQ(MoveNext(empty, MakeAccessor(empty, {Binding(1, DBTYPE_I4, 0)}), &id), DB_S_ENDOFROWSET);
}

TEST_F(CommandTest, ColumnsInfoNamesTheResultColumns) {
  CComPtr<IRowset> rowset = Query(session_, L"SELECT ID, Name, Rate FROM Ports");
  const std::vector<std::pair<std::wstring, DBTYPE>> expected = {
      {L"ID", DBTYPE_I4}, {L"Name", DBTYPE_WSTR}, {L"Rate", DBTYPE_R8}};
  EXPECT_EQ(ColumnInfo(rowset), expected);
}

// A consumer that binds what it did not declare, such as COUNT(*) and MAX(...), binds by the
// types that the columns information gives.
TEST_F(CommandTest, SingleValuesBindByTheirReportedType) {
  RunDirect(path_, "INSERT INTO Ports (ID, Name, Sequence) VALUES (1, 'A', 7), (2, 'B', 9);");
  // The maximum is an expression, and its reported type follows the value: 9 gives DBTYPE_I4, but
  // with ID > 5 no row is left, the maximum is NULL and the type becomes DBTYPE_VARIANT. COUNT(*)
  // is never NULL.
  struct Case {
    const wchar_t* sql;
    DBTYPE type;
  } cases[] = {{L"SELECT COUNT(*) FROM Ports", DBTYPE_I4},
               {L"SELECT MAX(Sequence) FROM Ports", DBTYPE_I4},
               {L"SELECT MAX(Sequence) FROM Ports WHERE ID > 5", DBTYPE_VARIANT}};
  for (const auto& c : cases) {
    CComPtr<IRowset> rowset = Query(session_, c.sql);
    EXPECT_EQ(ColumnInfo(rowset).at(0).second, c.type) << c.sql;
  }
  CComPtr<IRowset> rowset = Query(session_, L"SELECT COUNT(*), MAX(Sequence) FROM Ports");
  LONG values[2] = {};
  // The offsets 0 and sizeof(LONG) put the two columns side by side in values, so one accessor
  // fills both elements.
  ASSERT_EQ(MoveNext(rowset, MakeAccessor(rowset, {Binding(1, DBTYPE_I4, 0), Binding(2, DBTYPE_I4, sizeof(LONG))}),
                     values),
            S_OK);
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], 9);
}

}  // namespace
}  // namespace quarnel::test
