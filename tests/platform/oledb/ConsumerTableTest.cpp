// Consumer tables, the COLUMNS schema rowset and reading error records, as the bookkeeping,
// the structure check and the error reports use them.

#include "platform/oledb/Command.h"
#include "platform/oledb/DBErrorInfo.h"
#include "platform/oledb/Restrictions.h"
#include "platform/oledb/Table.h"
#include "tests/platform/oledb/ConsumerDatabaseTest.h"

namespace quarnel::test {
namespace {

// Drives CTable, CColumns, CCommand and CDBErrorInfo through the fixture's open session. The
// record structs tie column ordinals to members, and the same buffer serves inserting and reading.
// What the table rowset writes is checked by separate queries on the file's path, so rowsets are
// closed before direct access where their locks would matter. Failures are checked as closely as
// successes, including what they leave in output arguments.
struct CDeletedObjectsRecord {
  LONG m_Sequence;
  DBSTATUS m_SequenceStatus;
  DATE m_TimeStamp;
  DBSTATUS m_TimeStampStatus;
  LONG m_TableID;
  LONG m_ID;

  BEGIN_COLUMN_MAP(CDeletedObjectsRecord)
  COLUMN_ENTRY_STATUS(1, m_Sequence, m_SequenceStatus)
  COLUMN_ENTRY_TYPE_STATUS(2, DBTYPE_DATE, m_TimeStampStatus, m_TimeStamp)
  COLUMN_ENTRY(3, m_TableID)
  COLUMN_ENTRY(4, m_ID)
  END_COLUMN_MAP()
};

struct CTableIDsRecord {
  LONG m_ID;
  // Room for 200 characters and the terminating zero.
  char m_TableName[201];

  BEGIN_COLUMN_MAP(CTableIDsRecord)
  COLUMN_ENTRY(1, m_ID)
  COLUMN_ENTRY(2, m_TableName)
  END_COLUMN_MAP()
};

using ConsumerTableTest = ConsumerDatabaseTest;

TEST_F(ConsumerTableTest, InsertsRowsWithDefaultsThroughTheTableRowset) {
  // Zeroing also leaves dwOptions at DBPROPOPTIONS_REQUIRED, so both properties are demanded of
  // the rowset and not merely wished for.
  DBPROP props[2] = {};
  props[0].dwPropertyID = DBPROP_IRowsetChange;
  props[0].vValue.vt = VT_BOOL;
  props[0].vValue.boolVal = VARIANT_TRUE;
  props[1].dwPropertyID = DBPROP_UPDATABILITY;
  props[1].vValue.vt = VT_I4;
  props[1].vValue.lVal = DBPROPVAL_UP_INSERT;
  DBPROPSET set{props, 2, DBPROPSET_ROWSET};

  CTable<CAccessor<CDeletedObjectsRecord>> deleted;
  ASSERT_EQ(deleted.Open(session_, L"DeletedObjects", &set), S_OK);
  for (LONG id : {11, 12}) {
    // One record buffer serves both rows, so what the first insert left in it is wiped before the
    // second is filled in.
    deleted.ClearRecord();
    // With this status the provider uses the column's default and takes no value from the member.
    // That is how the database gets to number and stamp the row itself.
    deleted.m_SequenceStatus = DBSTATUS_S_DEFAULT;
    deleted.m_TimeStampStatus = DBSTATUS_S_DEFAULT;
    deleted.m_TableID = 3;
    deleted.m_ID = id;
    ASSERT_EQ(deleted.Insert(), S_OK);
  }
  deleted.Close();
  // The autonumber counts on and the time stamp is the database's "now".
  EXPECT_EQ(QueryDirect(path_, "SELECT group_concat(Sequence || ':' || ID) FROM DeletedObjects"), "1:11,2:12");
  // The bound only has to tell a real time stamp from the zero that ClearRecord left in the
  // member.
  EXPECT_EQ(QueryDirect(path_, "SELECT COUNT(*) FROM DeletedObjects WHERE TimeStamp > 40000"), "2");

  // Without the properties the table only reads.
  CTable<CAccessor<CDeletedObjectsRecord>> reader;
  ASSERT_EQ(reader.Open(session_, L"DeletedObjects"), S_OK);
  ASSERT_EQ(reader.MoveNext(), S_OK);
  EXPECT_EQ(reader.m_ID, 11);
  // On reading, the same status member reports how the value arrived, so it is now DBSTATUS_S_OK
  // and not the default marker used for inserting.
  EXPECT_EQ(reader.m_SequenceStatus, DBSTATUS_S_OK);
  EXPECT_TRUE(FAILED(reader.Insert()));
  reader.Close();  // its read lock would keep the writer below out

  CTable<CAccessor<CTableIDsRecord>> tables;
  // A failed Open leaves the object usable: the same one opens TableIDs two lines further on.
  EXPECT_EQ(tables.Open(session_, L"NoSuchTable"), DB_E_NOTABLE);
  RunDirect(path_, "INSERT INTO TableIDs (TableName) VALUES ('Ports'), ('Devices')");
  ASSERT_EQ(tables.Open(session_, L"TableIDs"), S_OK);
  ASSERT_EQ(tables.MoveNext(), S_OK);
  EXPECT_STREQ(tables.m_TableName, "Ports");
  ASSERT_EQ(tables.MoveNext(), S_OK);
  EXPECT_EQ(tables.m_ID, 2);
  EXPECT_EQ(tables.MoveNext(), DB_S_ENDOFROWSET);
}

TEST_F(ConsumerTableTest, ReadsTheColumnsOfOneTable) {
  CColumns columns;
  // The restrictions are catalog, schema and table name; a null one does not restrict.
  ASSERT_EQ(columns.Open(session_, nullptr, nullptr, L"Ports"), S_OK);
  std::vector<std::wstring> names;
  HRESULT hr;
  // DB_S_ENDOFROWSET is a success code, so the loop compares with S_OK; a SUCCEEDED test would
  // never end it.
  while ((hr = columns.MoveNext()) == S_OK) {
    names.emplace_back(columns.m_szColumnName);
    EXPECT_STREQ(columns.m_szTableName, L"Ports");
    // The name was appended just before, so the vector's size is the one-based position: 1 for ID,
    // 2 for ParentID.
    EXPECT_EQ(columns.m_nOrdinalPosition, static_cast<LONG>(names.size()));
    if (names.back() == L"Name") {
      EXPECT_EQ(columns.m_bColumnHasDefault, VARIANT_TRUE);
      // Defaults come back as expression text: a string keeps its double quotes, and the default
      // of Simulate reads No.
      EXPECT_STREQ(columns.m_szColumnDefault, L"\"NewPort\"");
      EXPECT_EQ(columns.m_bIsNullable, VARIANT_FALSE);
    } else if (names.back() == L"Simulate") {
      EXPECT_STREQ(columns.m_szColumnDefault, L"No");
    } else if (names.back() == L"Rate") {
      EXPECT_EQ(columns.m_bColumnHasDefault, VARIANT_FALSE);
      // A column without a default has a null here, which only the status tells; the text member
      // holds nothing to compare.
      EXPECT_EQ(columns.m_ColumnDefaultStatus, DBSTATUS_S_ISNULL);
      EXPECT_EQ(columns.m_bIsNullable, VARIANT_TRUE);
      EXPECT_EQ(columns.m_nDataType, DBTYPE_R8);
    }
  }
  EXPECT_EQ(hr, DB_S_ENDOFROWSET);
  // Besides the order, this proves that the branches above for Name, Simulate and Rate were really
  // reached.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"ID", L"ParentID", L"Name", L"Sequence", L"Simulate", L"Rate",
                                              L"Stamp", L"Data"}));

  // An unknown table is no error for a schema rowset, unlike for CTable::Open: it opens and holds
  // no rows.
  ASSERT_EQ(columns.Open(session_, nullptr, nullptr, L"NoSuchTable"), S_OK);
  EXPECT_EQ(columns.MoveNext(), DB_S_ENDOFROWSET);
}

TEST_F(ConsumerTableTest, ReadsTheErrorRecordsOfAFailedCommand) {
  CCommand<CNoAccessor, CNoRowset> insert;
  // The empty Name violates a CHECK constraint, whose message is looked for below.
  ASSERT_TRUE(FAILED(insert.Open(session_, L"INSERT INTO Ports (ID, Name) VALUES (1, '')")));
  CDBErrorInfo errors;
  ULONG count = 0;
  // The command object is still held after the failed Open and is named as the source of the
  // error.
  ASSERT_EQ(errors.GetErrorRecords(insert.m_spCommand, IID_ICommand, &count), S_OK);
  ASSERT_EQ(count, 1u);
  BSTR description = nullptr;
  BSTR source = nullptr;
  // The caller owns both strings and frees them below.
  ASSERT_EQ(errors.GetAllErrorInfo(0, 0, &description, &source), S_OK);
  EXPECT_STREQ(source, L"SQLite");
  EXPECT_NE(std::wstring(description).find(L"CHECK constraint failed"), std::wstring::npos) << description;
  SysFreeString(description);
  SysFreeString(source);
  ERRORINFO basic{};
  ASSERT_EQ(errors.GetBasicErrorInfo(0, &basic), S_OK);
  EXPECT_TRUE(FAILED(basic.hrError));
  // Record numbers start at zero, so 1 is out of range when there is one record. The call also
  // resets the pointer, which until now still pointed at the freed string.
  EXPECT_EQ(errors.GetAllErrorInfo(1, 0, &description), DB_E_BADRECORDNUM);
  EXPECT_EQ(description, nullptr);

  // The records were taken over: nothing is left to read.
  EXPECT_EQ(errors.GetErrorRecords(&count), E_FAIL);
  // The count was 1 before; a failed call sets it back to zero.
  EXPECT_EQ(count, 0u);
  // Without an interface the thread's object is read; there is none.
  EXPECT_EQ(errors.GetErrorRecords(nullptr, IID_ICommand, &count), E_FAIL);
}

}  // namespace
}  // namespace quarnel::test
