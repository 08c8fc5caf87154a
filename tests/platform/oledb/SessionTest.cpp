// What a session offers besides commands: the COLUMNS schema rowset, local transactions and the
// table rowset that inserts rows with their defaults.

#include <cstddef>

#include "tests/platform/oledb/OleDbTestSupport.h"

namespace quarnel::test {
namespace {

// Drives one session through interfaces other than commands and checks the result in rows read
// back or over a separate SQLite connection. Session<I> asks session_ for the wanted interface;
// Columns uses it to get the schema rowset and OpenTable to get a table rowset. Columns binds its
// rows into ColumnRow by offset, so the struct and the bindings have to change together. The
// transaction test controls through one interface what statements run on the same session do, and
// QueryDirect shows what others can see of it.
class SessionTest : public DatabaseTest {
 protected:
  template <class I>
  CComPtr<I> Session() {
    CComPtr<I> object;
    EXPECT_EQ(session_.QueryInterface(&object), S_OK);
    return object;
  }

  struct ColumnRow {
    wchar_t name[64];
    LONG ordinal;
    VARIANT_BOOL hasDefault;
    wchar_t defaultText[64];
    DBSTATUS defaultStatus;
    VARIANT_BOOL nullable;
  };

  // The COLUMNS rows of a table, as the structure checks read them.
  std::vector<ColumnRow> Columns(const wchar_t* table) {
    // Restrictions go by position: catalog, schema, table. The first two stay VT_EMPTY and so
    // restrict nothing.
    VARIANT restrictions[3];
    for (auto& restriction : restrictions) VariantInit(&restriction);
    restrictions[2].vt = VT_BSTR;
    restrictions[2].bstrVal = SysAllocString(table);
    CComPtr<IRowset> rowset;
    EXPECT_EQ(Session<IDBSchemaRowset>()->GetRowset(nullptr, DBSCHEMA_COLUMNS, 3, restrictions, IID_IRowset, 0,
                                                    nullptr, reinterpret_cast<IUnknown**>(&rowset)),
              S_OK);
    VariantClear(&restrictions[2]);
    // The ordinals are fixed by OLE DB's layout of the COLUMNS rowset, which is why they have
    // gaps. Only the default text gets a status, because it is NULL for a column without a
    // default.
    const HACCESSOR accessor = MakeAccessor(
        rowset, {Binding(4, DBTYPE_WSTR, offsetof(ColumnRow, name), sizeof(ColumnRow::name)),
                 Binding(7, DBTYPE_I4, offsetof(ColumnRow, ordinal)),
                 Binding(8, DBTYPE_BOOL, offsetof(ColumnRow, hasDefault)),
                 Binding(9, DBTYPE_WSTR, offsetof(ColumnRow, defaultText), sizeof(ColumnRow::defaultText),
                         offsetof(ColumnRow, defaultStatus)),
                 Binding(11, DBTYPE_BOOL, offsetof(ColumnRow, nullable))});
    std::vector<ColumnRow> rows;
    // One buffer serves all rows, and push_back copies it. The loop stops at the first answer
    // other than S_OK, so an error would look like the end of the rows; the tests therefore check
    // the row count.
    ColumnRow row{};
    while (MoveNext(rowset, accessor, &row) == S_OK) rows.push_back(row);
    return rows;
  }

  // Hands back OpenRowset's answer unchecked, so that a refusal can be tested. With insert false
  // both properties are still sent, with their "no" values, and the same IRowsetChange interface
  // is asked for.
  HRESULT OpenTable(const wchar_t* table, bool insert, CComPtr<IRowsetChange>& rowset) {
    DBID id{};
    id.eKind = DBKIND_NAME;
    id.uName.pwszName = const_cast<LPOLESTR>(table);
    DBPROP props[2] = {};
    props[0].dwPropertyID = DBPROP_IRowsetChange;
    props[0].vValue.vt = VT_BOOL;
    // VARIANT_TRUE is -1, so the bool cannot simply be assigned.
    props[0].vValue.boolVal = insert ? VARIANT_TRUE : 0;
    props[1].dwPropertyID = DBPROP_UPDATABILITY;
    props[1].vValue.vt = VT_I4;
    props[1].vValue.lVal = insert ? DBPROPVAL_UP_INSERT : 0;
    DBPROPSET set{props, 2, DBPROPSET_ROWSET};
    return Session<IOpenRowset>()->OpenRowset(nullptr, &id, nullptr, IID_IRowsetChange, 1, &set,
                                               reinterpret_cast<IUnknown**>(&rowset));
  }
};

TEST_F(SessionTest, ColumnsReportJetDefaultTextsAndNullability) {
  const auto rows = Columns(L"ports");  // names compare without case
  // Ports declares eight columns. The vector counts from 0 and ordinals from 1, so rows[4] is the
  // fifth column, Simulate, whose SQLite default 0 is reported as the Jet text No.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_STREQ(rows[0].name, L"ID");
  EXPECT_EQ(rows[0].ordinal, 1);
  EXPECT_EQ(rows[0].hasDefault, 0);
  EXPECT_EQ(rows[0].defaultStatus, DBSTATUS_S_ISNULL);
  EXPECT_EQ(rows[0].nullable, 0);
  EXPECT_STREQ(rows[1].name, L"ParentID");
  EXPECT_EQ(rows[1].nullable, VARIANT_TRUE);
  EXPECT_STREQ(rows[2].name, L"Name");
  EXPECT_EQ(rows[2].hasDefault, VARIANT_TRUE);
  EXPECT_STREQ(rows[2].defaultText, L"\"NewPort\"");  // the Jet text, not SQLite's 'NewPort'
  EXPECT_STREQ(rows[4].defaultText, L"No");

  const auto deleted = Columns(L"DeletedObjects");
  ASSERT_EQ(deleted.size(), 4u);
  EXPECT_STREQ(deleted[1].defaultText, L"Now()");
  EXPECT_TRUE(Columns(L"NoSuchTable").empty());
  // The provider's own table of default texts must stay out of the schema it reports.
  EXPECT_TRUE(Columns(platform::text::ToWide(platform::oledb::kColumnDefaultsTable).c_str()).empty());
}

TEST_F(SessionTest, TransactionsCommitAbortAndTellWhetherOneIsOpen) {
  auto transaction = Session<ITransactionLocal>();
  XACTTRANSINFO info{};
  // With no transaction open, both asking about it and committing it answer XACT_E_NOTRANSACTION,
  // which is how a caller can tell.
  EXPECT_EQ(transaction->GetTransactionInfo(&info), XACT_E_NOTRANSACTION);
  EXPECT_EQ(transaction->Commit(FALSE, XACTTC_SYNC, 0), XACT_E_NOTRANSACTION);

  ULONG level = 0;
  ASSERT_EQ(transaction->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, &level), S_OK);
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(transaction->GetTransactionInfo(&info), S_OK);
  EXPECT_EQ(info.isoLevel, ISOLATIONLEVEL_READCOMMITTED);
  // Transactions do not nest: a second start is refused, and the first stays open, as the insert
  // and the Abort after it show.
  EXPECT_EQ(transaction->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr), XACT_E_XTIONEXISTS);
  ASSERT_EQ(Exec(session_, L"INSERT INTO Ports (ID, Name) VALUES (1, 'A')"), S_OK);
  ASSERT_EQ(transaction->Abort(nullptr, FALSE, FALSE), S_OK);
  EXPECT_EQ(QueryDirect(path_, "SELECT count(*) FROM Ports"), "0");

  ASSERT_EQ(transaction->StartTransaction(ISOLATIONLEVEL_READCOMMITTED, 0, nullptr, nullptr), S_OK);
  ASSERT_EQ(Exec(session_, L"INSERT INTO Ports (ID, Name) VALUES (2, 'B')"), S_OK);
  EXPECT_EQ(QueryDirect(path_, "SELECT count(*) FROM Ports"), "0");  // not yet visible to others
  ASSERT_EQ(transaction->Commit(TRUE, XACTTC_SYNC, 0), S_OK);        // retaining: a new one begins
  EXPECT_EQ(QueryDirect(path_, "SELECT count(*) FROM Ports"), "1");
  EXPECT_EQ(transaction->GetTransactionInfo(&info), S_OK);
  // Ends the empty transaction that the retaining commit began; FALSE means that no other follows.
  ASSERT_EQ(transaction->Commit(FALSE, XACTTC_SYNC, 0), S_OK);
  EXPECT_EQ(transaction->GetTransactionInfo(&info), XACT_E_NOTRANSACTION);
}

TEST_F(SessionTest, ATableRowsetInsertsWithDatabaseDefaults) {
  CComPtr<IRowsetChange> table;
  ASSERT_EQ(OpenTable(L"DeletedObjects", true, table), S_OK);
  // Both status fields say DBSTATUS_S_DEFAULT, so the zeros in sequence and stamp must be ignored
  // and the database fills these columns. tableId and id are bound without a status and are
  // inserted as they stand.
  struct {
    LONG sequence;
    DBSTATUS sequenceStatus;
    DATE stamp;
    DBSTATUS stampStatus;
    LONG tableId;
    LONG id;
  } record{0, DBSTATUS_S_DEFAULT, 0, DBSTATUS_S_DEFAULT, 3, 12};
  using Record = decltype(record);
  const HACCESSOR accessor =
      MakeAccessor(table, {Binding(1, DBTYPE_I4, offsetof(Record, sequence), 0, offsetof(Record, sequenceStatus)),
                           Binding(2, DBTYPE_R8, offsetof(Record, stamp), 0, offsetof(Record, stampStatus)),
                           Binding(3, DBTYPE_I4, offsetof(Record, tableId)), Binding(4, DBTYPE_I4, offsetof(Record, id))});
  ASSERT_EQ(table->InsertRow(DB_NULL_HCHAPTER, accessor, &record, nullptr), S_OK);
  record.id = 13;
  ASSERT_EQ(table->InsertRow(DB_NULL_HCHAPTER, accessor, &record, nullptr), S_OK);
  // Sequence counts 1, 2 by itself. The default of TimeStamp counts days from 30 December 1899,
  // where 40000 falls in 2009, so the comparison gives 1 for the current time and would give 0 if
  // the record's zero had been stored.
  EXPECT_EQ(QueryDirect(path_, "SELECT group_concat(Sequence || ':' || TableID || ':' || ID || ':' || "
                               "(TimeStamp > 40000)) FROM DeletedObjects"),
            "1:3:12:1,2:3:13:1");
  // Even a rowset opened for inserting only adds rows; changing one is refused.
  EXPECT_EQ(table->SetData(1, accessor, &record), DB_E_NOTSUPPORTED);

  CComPtr<IRowsetChange> readOnly;
  ASSERT_EQ(OpenTable(L"TableIDs", false, readOnly), S_OK);
  // The accessor belongs to the other rowset, which does not matter as long as the refusal comes
  // before it is used.
  EXPECT_EQ(readOnly->InsertRow(DB_NULL_HCHAPTER, accessor, &record, nullptr), DB_E_NOTSUPPORTED);
  CComPtr<IRowsetChange> missing;
  EXPECT_EQ(OpenTable(L"NoSuchTable", true, missing), DB_E_NOTABLE);
}

TEST_F(SessionTest, ForeignKeysAreEnforced) {
  RunDirect(path_, "CREATE TABLE Devices (ID INTEGER PRIMARY KEY, ParentID INTEGER NOT NULL "
                   "REFERENCES Ports (ID) ON DELETE CASCADE);");
  // Port 99 does not exist yet. SQLite normally leaves foreign keys unchecked until a connection
  // turns them on, so the refusal shows that the provider's connection does.
  EXPECT_EQ(Exec(session_, L"INSERT INTO Devices (ID, ParentID) VALUES (1, 99)"), DB_E_INTEGRITYVIOLATION);
  ASSERT_EQ(Exec(session_, L"INSERT INTO Ports (ID, Name) VALUES (99, 'COM1')"), S_OK);
  ASSERT_EQ(Exec(session_, L"INSERT INTO Devices (ID, ParentID) VALUES (1, 99)"), S_OK);
  // Deleting the port must take its device along through ON DELETE CASCADE.
  ASSERT_EQ(Exec(session_, L"DELETE FROM Ports"), S_OK);
  EXPECT_EQ(QueryDirect(path_, "SELECT count(*) FROM Devices"), "0");
}

}  // namespace
}  // namespace quarnel::test
