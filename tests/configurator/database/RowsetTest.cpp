// Reading and writing rows through the table definitions on a database made from the template:
// NULL reads as empty in every column, texts keep every UTF-8 character up to the column's length,
// a row that changed nothing runs no statement, and failures carry the provider's records. Row
// writes run as prepared statements with every value bound: they store what the statements run once
// (literals and "?" texts) store, value kind by value kind, and one statement serves every row that
// writes the same columns, until the session it belongs to goes.

#include <gtest/gtest.h>

#include "configurator/database/ISSHelper.h"
#include "configurator/database/OLEDBException.h"
#include "configurator/database/OleException.h"
#include "configurator/database/ParameterList.h"
#include "configurator/database/TablesDef.h"
#include "platform/oledb/Command.h"
#include "platform/oledb/ManualAccessor.h"
#include "platform/oledb/SQLiteConnection.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

class RowsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.File("Rows.mdb");
    CopyTemplateFile(path_);
    ASSERT_EQ(OpenTestSession(path_, dataSource_, session_), S_OK);
  }

  CDataAccessBase* Table(const char* name) { return schema_.FindTable(name); }
  int Position(const char* table, const char* column) {
    int position = -1;
    Table(table)->FindColumn(column, &position);
    return position;
  }
  // Every row below the parent, read through the definition.
  std::vector<CRowValues> ReadChildren(const char* table, const VARIANT& parent, const VARIANT& recursive) {
    std::vector<CRowValues> rows;
    CDataAccessBase* definition = Table(table);
    for (bool more = definition->OpenChildren(session_, parent, recursive); more; more = definition->MoveNext()) {
      rows.emplace_back();
      EXPECT_TRUE(definition->ReadRowValues(rows.back()));
    }
    definition->CloseRowset();
    return rows;
  }

  TempRegistry registry_;
  TempFolder folder_;
  std::string path_;
  CDataSource dataSource_;
  CSession session_;
  CTablesDef schema_;
};

TEST_F(RowsetTest, TheTemplatesRowsReadInOrderOfID) {
  const auto conversions = ReadChildren("Conversions", CComVariant(LONG{1}), CComVariant());
  ASSERT_EQ(conversions.size(), 3u);
  EXPECT_EQ(conversions[0][Position("Conversions", "ID")].lVal, 1);
  EXPECT_EQ(std::wstring(conversions[1][Position("Conversions", "Name")].bstrVal), L"Default Linear");
  EXPECT_EQ(conversions[2][Position("Conversions", "HighIR")].dblVal, 10000.0);
  EXPECT_EQ(Table("Conversions")->GetRecordCount(session_), 3);
  EXPECT_EQ(Table("SimulationSignals")->GetRecordCount(session_), 34);
  EXPECT_EQ(Table("Ports")->GetRecordCount(session_), 0);
  EXPECT_EQ(Table("Folders_2")->GetRecordCount(session_), -1);

  // A group root reads NULL for its unbound ParentID.
  const auto roots = ReadChildren("AddressSpaceRoot", CComVariant(), CComVariant());
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0][1].vt, VT_NULL);
  EXPECT_EQ(CDataAccessBase::ExpandResourceText(platform::text::ToUtf8(roots[0][2].bstrVal)), "Address Space");

  EXPECT_FALSE(Table("Ports")->OpenTopLevel(session_));
  EXPECT_FALSE(Table("Ports")->MoveNext());
  Table("Ports")->CloseRowset();
  EXPECT_FALSE(Table("Devices")->MoveNext());
}

TEST_F(RowsetTest, NullReadsAsEmptyInEveryColumn) {
  RunDirect(path_,
            "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'P', 1);"
            "INSERT INTO Devices (ID, ParentID, Name, Sequence, Address, Parameters, TemplateIDSimple) "
            "VALUES (2, 1, 'D', 1, NULL, NULL, NULL);"
            "INSERT INTO Devices (ID, ParentID, Name, Sequence, Parameters) VALUES (3, 1, 'E', 2, 0);");
  const auto devices = ReadChildren("Devices", CComVariant(LONG{1}), CComVariant());
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0][Position("Devices", "Address")].vt, VT_EMPTY);
  EXPECT_EQ(devices[0][Position("Devices", "Parameters")].vt, VT_EMPTY);
  EXPECT_EQ(devices[0][Position("Devices", "TemplateIDSimple")].vt, VT_EMPTY);
  EXPECT_EQ(devices[1][Position("Devices", "Parameters")].vt, VT_EMPTY);  // a reference of 0
  EXPECT_EQ(devices[1][Position("Devices", "Address")].lVal, 1);          // the default
  EXPECT_EQ(devices[1][Position("Devices", "UseTemplateSimple")].vt, VT_I2);
  EXPECT_EQ(devices[1][Position("Devices", "Simulate")].vt, VT_BOOL);
}

TEST_F(RowsetTest, SavedRowsReadBackWithEveryCharacter) {
  CDataAccessBase* ports = Table("Ports");
  // Zero in every column but the texts; an unchanged BaudRate is left to the database.
  CRowValues old(ports->GetColumnCount());
  for (size_t i = 0; i < old.size(); ++i) {
    const DBTYPE type = ports->GetColumns()[i].wType;
    if (type == DBTYPE_BOOL) old[i] = CComVariant(false);
    if (type == DBTYPE_I4) old[i] = CComVariant(LONG{0});
  }
  old[Position("Ports", "BaudRate")] = CComVariant(LONG{4800});
  CRowValues row = old;
  // Fifty characters of four UTF-8 bytes each.
  std::wstring name;
  for (int i = 0; i < 50; ++i) name += static_cast<wchar_t>(0x1F600 + i);
  row[Position("Ports", "ID")] = CComVariant(LONG{5});
  row[Position("Ports", "ParentID")] = CComVariant(LONG{1});
  row[Position("Ports", "Name")] = CComVariant(name.c_str());
  row[Position("Ports", "Sequence")] = CComVariant(LONG{1});
  row[Position("Ports", "FileName")] = CComVariant(L"/dev/ttyS0");
  EXPECT_TRUE(ports->SaveRow(session_, old, row, true));
  auto read = ReadChildren("Ports", CComVariant(LONG{1}), CComVariant());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(std::wstring(read[0][Position("Ports", "Name")].bstrVal), name);
  EXPECT_EQ(read[0][Position("Ports", "BaudRate")].lVal, 9600);  // left to the database's default

  // Nothing changed: no statement.
  EXPECT_FALSE(ports->SaveRow(session_, read[0], read[0], false));
  CRowValues edited = read[0];
  edited[Position("Ports", "BaudRate")] = CComVariant(LONG{19200});
  EXPECT_TRUE(ports->SaveRow(session_, read[0], edited, false));
  EXPECT_EQ(Rows(path_, "SELECT BaudRate FROM Ports"), "19200;");

  // A fifty-first character is refused by the database, with its records.
  CRowValues longer = read[0];
  longer[Position("Ports", "Name")] = CComVariant((name + L"x").c_str());
  try {
    ports->SaveRow(session_, read[0], longer, false);
    FAIL() << "a name of 51 characters was saved";
  } catch (const COLEDBException& exception) {
    EXPECT_NE(Describe(exception).find("[SQLite] CHECK constraint failed"), std::string::npos) << Describe(exception);
  }
}

TEST_F(RowsetTest, StatementsWithoutRows) {
  CDataAccessBase* conversions = Table("Conversions");
  DBROWCOUNT affected = 0;
  EXPECT_TRUE(conversions->ExecuteCommand(session_, "DELETE FROM Conversions WHERE ( ID = 103 ) ", &affected));
  EXPECT_EQ(affected, 1);
  // The intrinsic conversion is protected by the database.
  CRowValues intrinsic(conversions->GetColumnCount());
  intrinsic[0] = CComVariant(LONG{1});
  EXPECT_THROW(conversions->ExecuteCommand(session_, conversions->BuildDelete(&intrinsic)), COLEDBException);
  EXPECT_THROW(conversions->ExecuteAndFetchFirst(session_, "SELECT nonsense FROM Conversions"), COLEDBException);
}

TEST_F(RowsetTest, ArrayValuesMustBeFlatFromZero) {
  RunDirect(path_, "INSERT INTO Ports (ID, ParentID, Name, Sequence) VALUES (1, 1, 'P', 1);"
                   "INSERT INTO Devices (ID, ParentID, Name, Sequence) VALUES (2, 1, 'D', 1);"
                   "INSERT INTO DataItemsRoot (ID, ParentID, Name, Sequence) VALUES (3, 2, 'I', 1);");
  CDataAccessBase* items = Table("DataItemsRoot");
  CRowValues old(items->GetColumnCount());
  old[0] = CComVariant(LONG{3});
  CRowValues row = old;
  SAFEARRAYBOUND bound{4, 1};  // lower bound 1
  CComVariant array;
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = SafeArrayCreate(VT_UI1, 1, &bound);
  row[Position("DataItemsRoot", "ManualValue")] = array;
  try {
    items->SaveRow(session_, old, row, false);
    FAIL() << "an array from 1 was written";
  } catch (const COleException& exception) {
    EXPECT_EQ(exception.m_sc, DISP_E_TYPEMISMATCH);
  }
  CComVariant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  BYTE* data = nullptr;
  SafeArrayAccessData(bytes.parray, reinterpret_cast<void**>(&data));
  data[0] = 'a', data[1] = 'b', data[2] = 'c';
  SafeArrayUnaccessData(bytes.parray);
  row[Position("DataItemsRoot", "ManualValue")] = bytes;
  EXPECT_TRUE(items->SaveRow(session_, old, row, false));
  EXPECT_EQ(Rows(path_, "SELECT hex(ManualValue) FROM DataItemsRoot"), "616263;");
}

// Rows of Conversions written through prepared statements beside the statements run once.
class RowStatementsTest : public RowsetTest {
 protected:
  void SetUp() override {
    RowsetTest::SetUp();
    conversions_ = Table("Conversions");
    defaults_.resize(conversions_->GetColumnCount());
  }

  // A conversion row: the ID, a name of its own and the values by column, everything else left to
  // the database.
  CRowValues Row(LONG id, const std::vector<std::pair<const char*, CComVariant>>& values,
                 const std::wstring& name = L"C") {
    CRowValues row = defaults_;
    row[Position("Conversions", "ID")] = CComVariant(id);
    row[Position("Conversions", "Name")] = CComVariant((name + std::to_wstring(id)).c_str());
    row[Position("Conversions", "ParentID")] = CComVariant(LONG{1});
    row[Position("Conversions", "Sequence")] = CComVariant(id);
    for (const auto& [column, value] : values) row[Position("Conversions", column)] = value;
    return row;
  }
  // Writes as a statement run once does: its text with literals, texts and reals as parameters.
  void RunOnce(const CRowValues& oldValues, const CRowValues& newValues, bool insert) {
    ParameterList parameters;
    std::vector<int> arrays;
    const std::string text = insert ? conversions_->BuildInsert(oldValues, newValues, arrays, parameters)
                                    : conversions_->BuildUpdate(oldValues, newValues, arrays, parameters);
    CCommand<CManualAccessor, CNoRowset> command;
    BindParameters(parameters, command);
    ASSERT_EQ(command.Open(session_, text.c_str(), nullptr, nullptr, DBGUID_DBSQL, false), S_OK) << text;
  }
  // Each stored column of a row as its storage class and value.
  std::string Stored(LONG id) {
    return Rows(path_, "SELECT typeof(Name), typeof(Type), Type, typeof(LowEU), LowEU, typeof(HighEU), HighEU, "
                       "typeof(LowIR), LowIR, typeof(HighIR), HighIR, typeof(Clamping), Clamping, "
                       "typeof(LowClamp), LowClamp, typeof(HighClamp), HighClamp FROM Conversions WHERE ID = " +
                           std::to_string(id));
  }

  CDataAccessBase* conversions_ = nullptr;
  CRowValues defaults_;
};

TEST_F(RowStatementsTest, BoundValuesStoreWhatLiteralsAndTextParametersStore) {
  CComVariant currency;
  currency.vt = VT_CY;
  currency.cyVal.int64 = 125000;  // 12.5
  CComVariant date;
  date.vt = VT_DATE;
  date.date = 45000.25;
  CComVariant flag;
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  const std::vector<std::pair<const char*, CComVariant>> first = {
      {"Type", CComVariant(short{2})}, {"LowEU", CComVariant(0.5)},      {"HighEU", currency},
      {"LowIR", CComVariant()},        {"HighIR", CComVariant(LONG{7})}, {"Clamping", flag},
      {"LowClamp", CComVariant(L"")},  {"HighClamp", CComVariant(L"3.25")}};
  const std::vector<std::pair<const char*, CComVariant>> second = {
      {"Type", CComVariant(LONG{-3})},  {"LowEU", date},                 {"HighEU", CComVariant(1e300)},
      {"LowIR", CComVariant(L"")},      {"HighIR", CComVariant()},       {"Clamping", CComVariant(false)},
      {"LowClamp", CComVariant(2.0f)},  {"HighClamp", CComVariant(LONG{0})}};

  const CRowValues once = Row(201, first, L"O'Neil "), bound = Row(202, first, L"O'Neil ");
  RunOnce(defaults_, once, true);
  ASSERT_TRUE(conversions_->SaveRow(session_, defaults_, bound, true));
  EXPECT_NE(Stored(201), "");
  EXPECT_EQ(Stored(202), Stored(201));

  // Every column changed again, from the first values to the second.
  RunOnce(once, Row(201, second, L"Ä ' \" ;--"), false);
  ASSERT_TRUE(conversions_->SaveRow(session_, bound, Row(202, second, L"Ä ' \" ;--"), false));
  EXPECT_EQ(Stored(202), Stored(201));
  EXPECT_EQ(Rows(path_, "SELECT Name FROM Conversions WHERE ID > 200 ORDER BY ID"), "Ä ' \" ;--201;Ä ' \" ;--202;");
}

TEST_F(RowStatementsTest, OneStatementServesEveryRowOfTheSameColumnsUntilItsSessionGoes) {
  std::vector<CRowValues> stored;
  for (LONG id = 201; id <= 205; ++id) {
    stored.push_back(Row(id, {}));
    ASSERT_TRUE(conversions_->SaveRow(session_, defaults_, stored.back(), true));
  }
  EXPECT_EQ(conversions_->GetRowStatements().Count(), 1u);
  for (size_t i = 0; i < 2; ++i) {
    CRowValues edited = stored[i];
    edited[Position("Conversions", "LowEU")] = CComVariant(1.5 + static_cast<double>(i));
    ASSERT_TRUE(conversions_->SaveRow(session_, stored[i], edited, false));
  }
  EXPECT_EQ(conversions_->GetRowStatements().Count(), 2u);
  EXPECT_EQ(Rows(path_, "SELECT ID, Name, LowEU FROM Conversions WHERE ID > 200 AND LowEU IS NOT NULL"),
            "201|C201|1.5;202|C202|2.5;");

  // A failed run leaves the statement usable for the next row.
  EXPECT_THROW(conversions_->SaveRow(session_, defaults_, Row(201, {}), true), COLEDBException);
  ASSERT_TRUE(conversions_->SaveRow(session_, defaults_, Row(207, {}), true));
  EXPECT_EQ(conversions_->GetRowStatements().Count(), 2u);

  // The statements keep their connection, and so the file, open until they are let go.
  session_.Close();
  dataSource_.Close();
  EXPECT_EQ(platform::oledb::CSQLiteConnection::OpenCount(path_), 1);
  conversions_->ReleaseStatements();
  EXPECT_EQ(platform::oledb::CSQLiteConnection::OpenCount(path_), 0);
}

TEST(ISSHelperTest, ReadsGiveBackWhatWasWritten) {
  CISSHelper stream;
  std::vector<BYTE> written(700);
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<BYTE>(i);
  ULONG count = 0;
  EXPECT_EQ(stream.Write(written.data(), 700, &count), S_OK);
  EXPECT_EQ(count, 700u);
  std::vector<BYTE> read(512);
  EXPECT_EQ(stream.Read(read.data(), 512, &count), S_OK);
  EXPECT_EQ(count, 512u);
  EXPECT_EQ(stream.Read(read.data(), 512, &count), S_FALSE);
  EXPECT_EQ(count, 188u);
  EXPECT_EQ(read[187], static_cast<BYTE>(699));
  EXPECT_EQ(stream.Read(read.data(), 512, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(stream.Read(nullptr, 1, &count), STG_E_INVALIDPOINTER);
  ISequentialStream* same = nullptr;
  EXPECT_EQ(stream.QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&same)), S_OK);
  EXPECT_EQ(stream.Release(), 0u);  // counted only: the owner deletes it
  IUnknown* other = nullptr;
  EXPECT_EQ(stream.QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace quarnel::test
