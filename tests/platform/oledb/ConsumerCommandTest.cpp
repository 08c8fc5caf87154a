// Consumer commands over record accessors: columns bound by ordinal with their statuses,
// positional parameters, the end of the rows, statements without rows.

#include "platform/oledb/Command.h"
#include "platform/oledb/DataSource.h"
#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

// Ports: ID, ParentID, Name, Sequence, Simulate, Rate, Stamp (a date).
struct CPortRecord {
  LONG m_ID;
  LONG m_ParentID;
  DBSTATUS m_ParentIDStatus;
  char m_Name[8];
  DBLENGTH m_NameLength;
  DBSTATUS m_NameStatus;
  VARIANT_BOOL m_Simulate;
  double m_Rate;
  DBSTATUS m_RateStatus;
  DATE m_Stamp;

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

  BEGIN_COLUMN_MAP(CPortByParentRecord)
  COLUMN_ENTRY(1, m_ID)
  END_COLUMN_MAP()

  BEGIN_PARAM_MAP(CPortByParentRecord)
  COLUMN_ENTRY(1, m_ParentParam)
  COLUMN_ENTRY(2, m_NameParam)
  END_PARAM_MAP()
};

class ConsumerCommandTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    RunDirect(path_,
              "INSERT INTO Ports (ID, ParentID, Name, Sequence, Simulate, Rate, Stamp) VALUES "
              "(1, 7, 'COM1', 1, -1, 9600.5, 45000.25), (2, NULL, 'A much longer name', 2, 0, NULL, 45001), "
              "(3, 7, 'COM3', 3, 0, 19200, 45002)");
    DBPROP prop = TextProperty(DBPROP_INIT_DATASOURCE, platform::text::ToWide(path_));
    DBPROPSET set{&prop, 1, DBPROPSET_DBINIT};
    ASSERT_EQ(ds_.Open(L"Microsoft.Jet.OLEDB.4.0", &set), S_OK);
    VariantClear(&prop.vValue);
    ASSERT_EQ(session_.Open(ds_), S_OK);
  }

  CDataSource ds_;
  CSession session_;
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
  ASSERT_EQ(ports.MoveNext(), DB_S_ERRORSOCCURRED);
  EXPECT_EQ(ports.m_ID, 2);
  EXPECT_EQ(ports.m_ParentIDStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(ports.m_RateStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(ports.m_NameStatus, DBSTATUS_S_TRUNCATED);
  EXPECT_STREQ(ports.m_Name, "A much ");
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
  EXPECT_EQ(ports.MoveNext(), E_UNEXPECTED);
}

TEST_F(ConsumerCommandTest, BindsParametersInOrder) {
  CCommand<CAccessor<CPortByParentRecord>> ports;
  ports.m_ParentParam = 7;
  wcscpy(ports.m_NameParam, L"com3");
  ASSERT_EQ(ports.Open(session_, L"SELECT * FROM Ports WHERE ParentID = ? AND Name <> ? ORDER BY ID"), S_OK);
  ASSERT_EQ(ports.MoveNext(), S_OK);
  EXPECT_EQ(ports.m_ID, 1);
  EXPECT_EQ(ports.MoveNext(), DB_S_ENDOFROWSET);
}

TEST_F(ConsumerCommandTest, RunsStatementsWithoutRowsAndReportsFailures) {
  CCommand<CNoAccessor, CNoRowset> update;
  DBROWCOUNT affected = -1;
  ASSERT_EQ(update.Open(session_, L"UPDATE Ports SET Ports.[Simulate] = -1 WHERE Ports.[ParentID] = 7", nullptr,
                        &affected, DBGUID_DBSQL, false),
            S_OK);
  EXPECT_EQ(affected, 2);
  EXPECT_EQ(QueryDirect(path_, "SELECT SUM(Simulate) FROM Ports"), "-2");

  CCommand<CAccessor<CPortRecord>> missing;
  EXPECT_TRUE(FAILED(missing.Open(session_, L"SELECT * FROM [NoSuchTable]")));
  EXPECT_FALSE(missing.m_spRowset);
  DBPROP prop{};
  DBPROPSET set{&prop, 1, DBPROPSET_ROWSET};
  EXPECT_EQ(missing.Open(session_, L"SELECT * FROM Ports", &set, nullptr, DBGUID_DEFAULT, true, 1),
            DB_E_NOTSUPPORTED);
  CSession closed;
  EXPECT_EQ(missing.Open(closed, L"SELECT * FROM Ports"), E_UNEXPECTED);
}

}  // namespace
}  // namespace quarnel::test
