// Consumer commands over record accessors: columns bound by ordinal with their statuses,
// positional parameters, the end of the rows, statements without rows.

#include "platform/oledb/Command.h"
#include "platform/oledb/DynamicAccessor.h"
#include "platform/oledb/ManualAccessor.h"
#include "tests/platform/oledb/ConsumerDatabaseTest.h"

namespace quarnel::test {
namespace {

// Ports: ID, ParentID, Name, Sequence, Simulate, Rate, Stamp (a date).
struct CPortRecord {
  LONG m_ID;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  // Room for seven characters and the terminator, so the 18 characters of the second row's name do
  // not fit and the truncation can be tested.
  char m_Name[8];
  DBLENGTH m_NameLength;
  DBSTATUS m_NameStatus;
  VARIANT_BOOL m_Simulate;
  double m_Rate;
  DBSTATUS m_RateStatus;
  DATE m_Stamp;

  // The ordinals are positions in the result of SELECT *, so they follow the table's column order;
  // column 4, Sequence, is left unbound. VARIANT_BOOL is a short and DATE a double to the
  // compiler, so these two entries have to name their types.
  BEGIN_COLUMN_MAP(CPortRecord)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY_STATUS(2, m_ParentID, m_ParentIDStatus)
  COLUMN_ENTRY_LENGTH_STATUS(3, m_Name, m_NameLength, m_NameStatus)
  COLUMN_ENTRY_TYPE(5, DBTYPE_BOOL, m_Simulate)
  COLUMN_ENTRY_STATUS(6, m_Rate, m_RateStatus)
  COLUMN_ENTRY_TYPE(7, DBTYPE_DATE, m_Stamp)
  END_COLUMN_MAP()
};

struct CPortByParentRecord {
  LONG m_ID;
  LONG m_ParentParam;
  wchar_t m_NameParam[51];

  // The column map and the parameter map number separately: 1 is the first result column in one
  // and the first question mark in the other.
  BEGIN_COLUMN_MAP(CPortByParentRecord)
  COLUMN_ENTRY(1, m_ID)
  END_COLUMN_MAP()

  BEGIN_PARAM_MAP(CPortByParentRecord)
  COLUMN_ENTRY(1, m_ParentParam)
  COLUMN_ENTRY(2, m_NameParam)
  END_PARAM_MAP()
};

struct CPortDataRecord {
  // A raw pointer that owns a reference while the record is on a row; the command's next MoveNext
  // releases it, so a consumer that wants to keep the stream must add its own reference.
  IUnknown* m_Data;
  DBLENGTH m_DataLength;
  DBSTATUS m_DataStatus;

  BEGIN_COLUMN_MAP(CPortDataRecord)
  BLOB_ENTRY_LENGTH_STATUS(1, IID_ISequentialStream, STGM_READ, m_Data, m_DataLength, m_DataStatus)
  END_COLUMN_MAP()
};

class ConsumerCommandTest : public ConsumerDatabaseTest {
 protected:
  // The base has to run first, because the rows are written into the database at path_. Row 2
  // carries the NULLs and the long name, and rows 1 and 3 share parent 7.
  void SetUp() override {
    ConsumerDatabaseTest::SetUp();
    RunDirect(path_,
              "INSERT INTO Ports (ID, ParentID, Name, Sequence, Simulate, Rate, Stamp) VALUES "
              "(1, 7, 'COM1', 1, -1, 9600.5, 45000.25), (2, NULL, 'A much longer name', 2, 0, NULL, 45001), "
              "(3, 7, 'COM3', 3, 0, 19200, 45002)");
  }
};

TEST_F(ConsumerCommandTest, ReadsRowsByOrdinalWithStatuses) {
  CCommand<CAccessor<CPortRecord>, CRowset, CNoMultipleResults> ports;
  ASSERT_EQ(ports.Open(session_, "SELECT * FROM [Ports] ORDER BY [Ports].[ID]"), S_OK);

  ASSERT_EQ(ports.MoveNext(), S_OK);
  EXPECT_EQ(ports.m_ID, 1);
  EXPECT_EQ(ports.m_ParentIDStatus, DBSTATUS_S_OK);
  EXPECT_EQ(ports.m_ParentID, 7);
  EXPECT_STREQ(ports.m_Name, "COM1");
  EXPECT_EQ(ports.m_NameLength, 4u);
  EXPECT_EQ(ports.m_Simulate, VARIANT_TRUE);
  EXPECT_DOUBLE_EQ(ports.m_Rate, 9600.5);
  EXPECT_DOUBLE_EQ(ports.m_Stamp, 45000.25);

  // NULLs are told from zeros by their status; a longer text is cut and the fetch says so.
  ports.ClearRecord();
  // DB_S_ERRORSOCCURRED is a success code: the row was fetched and its other columns are good. A
  // loop that goes on only while MoveNext gives S_OK would stop at this row.
  ASSERT_EQ(ports.MoveNext(), DB_S_ERRORSOCCURRED);
  EXPECT_EQ(ports.m_ID, 2);
  EXPECT_EQ(ports.m_ParentIDStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(ports.m_RateStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(ports.m_NameStatus, DBSTATUS_S_TRUNCATED);
  EXPECT_STREQ(ports.m_Name, "A much ");
  // The length is that of the whole text, 18, not of the 7 characters that were stored, so a
  // consumer can tell how large a buffer it needs.
  EXPECT_EQ(ports.m_NameLength, 18u);
  EXPECT_EQ(ports.m_Simulate, VARIANT_FALSE);

  ASSERT_EQ(ports.MoveNext(), S_OK);
  EXPECT_EQ(ports.m_ID, 3);
  EXPECT_EQ(ports.MoveNext(), DB_S_ENDOFROWSET);
  EXPECT_EQ(ports.MoveNext(), DB_S_ENDOFROWSET);

  // Opening again on the same object starts over.
  ASSERT_EQ(ports.Open(session_, L"SELECT * FROM [Ports] WHERE [Ports].[ID] = 3"), S_OK);
  ASSERT_EQ(ports.MoveNext(), S_OK);
  EXPECT_EQ(ports.m_ID, 3);
  ports.Close();
  // After Close there is no rowset to ask, which is an error and not the end of the rows.
  EXPECT_EQ(ports.MoveNext(), E_UNEXPECTED);
}

TEST_F(ConsumerCommandTest, ReadsLongColumnsAsStreamsAndReleasesThem) {
  // Only row 1 gets data, so the next row tests the NULL case.
  RunDirect(path_, "UPDATE Ports SET Data = X'0A0B0C' WHERE ID = 1");
  CCommand<CAccessor<CPortDataRecord>> data;
  ASSERT_EQ(data.Open(session_, L"SELECT [T1].[Data] FROM [Ports] AS [T1] ORDER BY [T1].[ID]"), S_OK);
  ASSERT_EQ(data.MoveNext(), S_OK);
  ASSERT_EQ(data.m_DataStatus, DBSTATUS_S_OK);
  EXPECT_EQ(data.m_DataLength, 3u);
  BYTE bytes[8] = {};
  ULONG read = 0;
  ASSERT_NE(data.m_Data, nullptr);
  // The column map asked for IID_ISequentialStream, so the pointer can be cast to that interface
  // without a query. The buffer is larger than the data, and read shows that the stream ends after
  // 3 bytes.
  static_cast<ISequentialStream*>(data.m_Data)->Read(bytes, sizeof(bytes), &read);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(bytes[2], 0x0C);
  // The next row releases the stream of this one (the leak check would see it otherwise).
  ASSERT_EQ(data.MoveNext(), S_OK);
  EXPECT_EQ(data.m_DataStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(data.m_Data, nullptr);
}

TEST_F(ConsumerCommandTest, BindsParametersInOrder) {
  CCommand<CAccessor<CPortByParentRecord>> ports;
  // The parameters must be filled before Open, which runs the statement with the values it finds
  // in the record.
  ports.m_ParentParam = 7;
  wcscpy(ports.m_NameParam, L"com3");
  ASSERT_EQ(ports.Open(session_, L"SELECT * FROM Ports WHERE ParentID = ? AND Name <> ? ORDER BY ID"), S_OK);
  ASSERT_EQ(ports.MoveNext(), S_OK);
  // Rows 1 and 3 have parent 7. Row 3 drops out only because the comparison ignores case and takes
  // com3 for COM3.
  EXPECT_EQ(ports.m_ID, 1);
  EXPECT_EQ(ports.MoveNext(), DB_S_ENDOFROWSET);
}

TEST_F(ConsumerCommandTest, RunsStatementsWithoutRowsAndReportsFailures) {
  CCommand<CNoAccessor, CNoRowset> update;
  DBROWCOUNT affected = -1;
  ASSERT_EQ(update.Open(session_, L"UPDATE Ports SET Ports.[Simulate] = -1 WHERE Ports.[ParentID] = 7", nullptr,
                        &affected, DBGUID_DBSQL, false),
            S_OK);
  // Rows 1 and 3 match, and row 1 counts although it was -1 already. With 0 in row 2 the sum below
  // is -2.
  EXPECT_EQ(affected, 2);
  EXPECT_EQ(QueryDirect(path_, "SELECT SUM(Simulate) FROM Ports"), "-2");

  CCommand<CAccessor<CPortRecord>> missing;
  EXPECT_TRUE(FAILED(missing.Open(session_, L"SELECT * FROM [NoSuchTable]")));
  EXPECT_FALSE(missing.m_spRowset);
  // The statement is valid here, so the failure comes from the property arguments alone.
  DBPROP prop{};
  DBPROPSET set{&prop, 1, DBPROPSET_ROWSET};
  EXPECT_EQ(missing.Open(session_, L"SELECT * FROM Ports", &set, nullptr, DBGUID_DEFAULT, true, 1),
            DB_E_NOTSUPPORTED);
  CSession closed;
  EXPECT_EQ(missing.Open(closed, L"SELECT * FROM Ports"), E_UNEXPECTED);
}

TEST_F(ConsumerCommandTest, ReadsSingleValuesThroughTheDynamicAccessor) {
  CCommand<CDynamicAccessor> count;
  ASSERT_EQ(count.Open(session_, L"SELECT COUNT(*) FROM Ports"), S_OK);
  ASSERT_EQ(count.MoveNext(), S_OK);
  ASSERT_EQ(count.GetColumnCount(), 1u);
  LONG rows = 0;
  ASSERT_TRUE(count.GetValue(1, &rows));
  EXPECT_EQ(rows, 3);
  // Ordinals start at 1 and this result has one column. An ordinal past the end gives false or a
  // null name.
  EXPECT_FALSE(count.GetValue(2, &rows));
  EXPECT_EQ(count.GetColumnName(2), nullptr);

  CCommand<CDynamicAccessor> maximum;
  ASSERT_EQ(maximum.Open(session_, "SELECT MAX([Rate]) AS Top, MAX([Name]) FROM [Ports]"), S_OK);
  ASSERT_EQ(maximum.MoveNext(), S_OK);
  EXPECT_STREQ(maximum.GetColumnName(1), L"Top");
  double top = 0;
  ASSERT_TRUE(maximum.GetValue(1, &top));
  EXPECT_DOUBLE_EQ(top, 19200);
  ASSERT_EQ(maximum.GetValue(2)->vt, VT_BSTR);
  EXPECT_STREQ(maximum.GetValue(2)->bstrVal, L"COM3");
  // The failed conversion is told by the return value; the text itself stays readable as a BSTR.
  EXPECT_FALSE(maximum.GetValue(2, &top));  // a text that is no number
  EXPECT_EQ(maximum.MoveNext(), DB_S_ENDOFROWSET);

  // The maximum of no rows is NULL: no value, and the status says why.
  ASSERT_EQ(maximum.Open(session_, L"SELECT MAX(Sequence) FROM Ports WHERE ID > 100"), S_OK);
  // An aggregate over no rows still gives one row, so MoveNext succeeds and the missing value
  // shows only in the status.
  ASSERT_EQ(maximum.MoveNext(), S_OK);
  DBSTATUS status = DBSTATUS_S_OK;
  ASSERT_TRUE(maximum.GetStatus(1, &status));
  EXPECT_EQ(status, DBSTATUS_S_ISNULL);
  LONG sequence = -1;
  EXPECT_FALSE(maximum.GetValue(1, &sequence));
  // A failed GetValue leaves the caller's variable as it was.
  EXPECT_EQ(sequence, -1);
}

TEST_F(ConsumerCommandTest, BindsManualParametersAndColumns) {
  // A parameter buffer laid out as status, length, value one after another.
  struct {
    DBSTATUS nameStatus = DBSTATUS_S_OK;
    // The name has no terminator, so its end is known from this length alone.
    DBLENGTH nameLength = 5;
    char name[5] = {'C', 'O', 'M', '9', '!'};
    // The status decides: the parameter goes in as NULL and the 0 in rate is ignored, which the
    // IFNULL query below confirms.
    DBSTATUS rateStatus = DBSTATUS_S_ISNULL;
    DBLENGTH rateLength = 0;
    double rate = 0;
  } params;
  CCommand<CManualAccessor> insert;
  // The entries are given as addresses, and each part has to lie inside the buffer named here. The
  // count, 2, matches the two AddParameterEntry calls that follow.
  ASSERT_EQ(insert.CreateParameterAccessor(2, &params, sizeof(params)), S_OK);
  insert.AddParameterEntry(1, DBTYPE_STR, sizeof(params.name), params.name, &params.nameLength, &params.nameStatus);
  insert.AddParameterEntry(2, DBTYPE_R8, sizeof(double), &params.rate, &params.rateLength, &params.rateStatus);
  DBROWCOUNT affected = 0;
  ASSERT_EQ(insert.Open(session_, L"INSERT INTO Ports (ID, Name, Rate) VALUES (4, ?, ?)", nullptr, &affected,
                        DBGUID_DBSQL, false),
            S_OK);
  EXPECT_EQ(affected, 1);
  EXPECT_EQ(QueryDirect(path_, "SELECT Name || '/' || IFNULL(Rate, 'null') FROM Ports WHERE ID = 4"), "COM9!/null");

  struct {
    LONG id;
    wchar_t name[20];
    DBSTATUS nameStatus;
  } row{};
  CCommand<CManualAccessor> select;
  ASSERT_EQ(select.CreateAccessor(2, &row, sizeof(row)), S_OK);
  select.AddBindEntry(1, DBTYPE_I4, sizeof(row.id), &row.id);
  // Ordinal 3 is Name in SELECT *. The length is not wanted and passed as null, while the status
  // is still bound.
  select.AddBindEntry(3, DBTYPE_WSTR, sizeof(row.name), row.name, nullptr, &row.nameStatus);
  ASSERT_EQ(select.Open(session_, L"SELECT * FROM Ports WHERE ID = 4"), S_OK);
  ASSERT_EQ(select.MoveNext(), S_OK);
  EXPECT_EQ(row.id, 4);
  EXPECT_STREQ(row.name, L"COM9!");

  // A part outside the buffer is refused before anything reaches the provider.
  LONG elsewhere = 0;
  CCommand<CManualAccessor> bad;
  ASSERT_EQ(bad.CreateAccessor(1, &row, sizeof(row)), S_OK);
  // AddBindEntry reports nothing at this point; the address outside row comes to light when Open
  // gives DB_E_BADBINDINFO.
  bad.AddBindEntry(1, DBTYPE_I4, sizeof(LONG), &elsewhere);
  EXPECT_EQ(bad.Open(session_, L"SELECT * FROM Ports"), DB_E_BADBINDINFO);
}

}  // namespace
}  // namespace quarnel::test
