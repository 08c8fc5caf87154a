// The statements generated from the descriptors: the SELECT lists and conditions, the columns an
// INSERT or UPDATE takes and which of them become parameters, the DELETE, and the literals, which
// never splice outside text.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "configurator/database/OLEDBException.h"
#include "configurator/database/ParameterList.h"
#include "configurator/database/SqlLiteral.h"
#include "configurator/database/TablesDef.h"
#include "tests/configurator/database/DatabaseTestSupport.h"

namespace quarnel::test {
namespace {

// Compares the SQL text built from table descriptors with whole expected statements, without
// opening a database. Each test looks a table up in the fixture's schema, fills row vectors
// indexed by column ordinal and passes them to the builders. VT_EMPTY and VT_NULL are kept apart:
// the first is written as NULL, while the second, made by this helper, leaves a condition out or
// is refused as a literal. Values not written into the text are collected in a ParameterList in
// the order of the question marks.
CComVariant Null() {
  CComVariant value;
  value.vt = VT_NULL;
  return value;
}

class SqlGenerationTest : public ::testing::Test {
 protected:
  // A row of the table with every value empty.
  CRowValues EmptyRow(const char* table) { return CRowValues(schema_.FindTable(table)->GetColumnCount()); }
  int Position(const char* table, const char* column) {
    // FindColumn hands the ordinal back through the pointer. If it writes nothing, -1 remains,
    // which is no valid index into a row, so the name must exist in the descriptor.
    int position = -1;
    schema_.FindTable(table)->FindColumn(column, &position);
    return position;
  }

  TempRegistry registry_;
  CTablesDef schema_;
};

// The order matters as much as the names, since it is also the order of the row vectors: ID comes
// first, which is why the delete test can set row[0].
TEST_F(SqlGenerationTest, SelectListsEveryOrdinal) {
  EXPECT_EQ(schema_.FindTable("Ports")->BuildSelect(),
            "SELECT [T1].[ID], [T1].[ParentID], [T1].[Name], [T1].[Sequence], [T1].[Simulate], "
            "[T1].[TransmissionMode], [T1].[FileName], [T1].[BaudRate], [T1].[ByteSize], [T1].[OutxCtsFlow], "
            "[T1].[ParityChecking], [T1].[ParityScheme], [T1].[RtsControl], [T1].[StopBits] FROM Ports AS [T1] ");
  // Unnamed bindings are selected as NULL, booleans among them as 0; clones select their base table.
  const std::string items = schema_.FindTable("DataItems_3")->BuildSelect();
  // The placeholder has to sit between its neighbours, so that the columns after it keep their
  // ordinals.
  EXPECT_NE(items.find("[T1].[Vector], NULL, [T1].[VectorNumElements]"), std::string::npos) << items;
  EXPECT_NE(items.find(" FROM DataItems AS [T1] "), std::string::npos);
  const std::string parameters = schema_.FindTable("DeviceParameters")->BuildSelect();
  EXPECT_NE(parameters.find("[T1].[ReadInputRegisters_MaxRegisters], 0, 0, 0, 0, [T1].[ForceMultipleCoils_MaxCoils]"),
            std::string::npos);
  EXPECT_NE(parameters.find("[T1].[LoadMultipleRegisters_MaxRegisters], NULL, NULL, 0, 0"), std::string::npos);
  // The group roots read no ParentID.
  EXPECT_EQ(schema_.FindTable("ConversionsRoot")->BuildSelect(), "SELECT [T1].[ID], NULL, [T1].[Name] FROM ConversionsRoot AS [T1] ");
}

// An integer gives an equality, VT_EMPTY as the recursive parent gives IS NULL, and VT_NULL leaves
// its condition out. With both left out, WHERE and ORDER BY disappear as well.
TEST_F(SqlGenerationTest, ConditionsSelectTheChildrenOfAParent) {
  CDataAccessBase* folders = schema_.FindTable("Folders");
  const std::string select = folders->BuildSelect();
  // The two spaces before ORDER BY belong to the IS NULL form; the equality below has one.
  EXPECT_EQ(folders->BuildSelectWhere(CComVariant(LONG{12}), CComVariant()),
            select + " WHERE ([T1].[ParentID] = 12) AND ([T1].[RecursiveParentID] IS NULL)  ORDER BY [T1].[ID]");
  EXPECT_EQ(folders->BuildSelectWhere(CComVariant(LONG{12}), CComVariant(LONG{40})),
            select + " WHERE ([T1].[ParentID] = 12) AND ([T1].[RecursiveParentID] = 40) ORDER BY [T1].[ID]");
  EXPECT_EQ(folders->BuildSelectWhere(Null(), Null()), select);
  EXPECT_EQ(schema_.FindTable("Ports")->BuildSelectWhere(CComVariant(LONG{1}), Null()),
            schema_.FindTable("Ports")->BuildSelect() + " WHERE ([T1].[ParentID] = 1) ORDER BY [T1].[ID]");
}

TEST_F(SqlGenerationTest, LiteralsAreNumbersOrQuotedTexts) {
  CComVariant date;
  date.vt = VT_DATE;
  date.date = 45000.25;
  CComVariant currency;
  currency.vt = VT_CY;
  currency.cyVal.int64 = 15000;  // 1.5
  CComVariant byte;
  byte.vt = VT_UI1;
  byte.bVal = 200;
  CComVariant wide;
  wide.vt = VT_I8;
  wide.llVal = -5000000000LL;
  // Reals get fifteen decimals and no exponent, even for -1e20. Doubling the quote turns O'Neil
  // into O''Neil, and in the DROP TABLE text it keeps everything after the x inside the literal.
  // The I8 value lies beyond 32 bits, so it would not survive a detour through LONG.
  const std::vector<std::pair<CComVariant, std::string>> cases = {
      {CComVariant(), "NULL"},
      {CComVariant(L""), "NULL"},
      {CComVariant(L"O'Neil"), "'O''Neil'"},
      {CComVariant(L"x'); DROP TABLE Ports; --"), "'x''); DROP TABLE Ports; --'"},
      {CComVariant(0.5), "0.500000000000000"},
      {CComVariant(-1e20), "-100000000000000000000.000000000000000"},
      {date, "45000.250000000000000"},
      {currency, "1.500000000000000"},
      {CComVariant(LONG{-12}), "-12"},
      {CComVariant(true), "-1"},
      {CComVariant(false), "0"},
      {byte, "200"},
      {wide, "-5000000000"},
  };
  for (const auto& [value, literal] : cases) EXPECT_EQ(FormatValue(value), literal) << literal;

  // The decimal point stays a point whatever locale the program runs in.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    // German writes 0,5, and in a VALUES list that comma would split one number into two values.
    // Where the locale is not installed, the check is skipped.
    EXPECT_EQ(FormatValue(CComVariant(0.5)), "0.500000000000000");
    // The locale belongs to the whole process, so it is set back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
  }

  CComVariant error;
  error.vt = VT_ERROR;
  CComVariant embedded;
  embedded.vt = VT_BSTR;
  embedded.bstrVal = SysAllocStringLen(L"a\0b", 3);
  LONG target = 5;
  CComVariant reference;
  reference.vt = VT_I4 | VT_BYREF;
  reference.plVal = &target;
  // Each of these must throw rather than yield some literal. The embedded text is three characters
  // long with a zero in the middle, and the interface variant counts even though its pointer is
  // null.
  const std::vector<CComVariant> refusals = {Null(), error, embedded, reference, CComVariant(std::nan("")),
                                             CComVariant(static_cast<IUnknown*>(nullptr))};
  for (const CComVariant& refused : refusals)
    EXPECT_THROW(FormatValue(refused), COLEDBException) << refused.vt;
}

// Both rows start out equal, so just the columns a case touches may appear in SET. ID is read for
// the WHERE clause.
TEST_F(SqlGenerationTest, AnUpdateWritesOnlyWhatChanged) {
  CDataAccessBase* ports = schema_.FindTable("Ports");
  CRowValues before = EmptyRow("Ports");
  before[Position("Ports", "ID")] = CComVariant(LONG{7});
  before[Position("Ports", "Simulate")] = CComVariant(false);
  before[Position("Ports", "Name")] = CComVariant(L"Line 1");
  CRowValues after = before;
  after[Position("Ports", "Simulate")] = CComVariant(true);
  std::vector<int> arrays;
  ParameterList parameters;
  EXPECT_EQ(ports->BuildUpdate(before, after, arrays, parameters),
            "UPDATE Ports SET Ports.[Simulate] = -1 WHERE Ports.[ID] = 7");
  EXPECT_EQ(parameters.Count(), 0u);

  // Texts and reals are parameters; an emptied text becomes NULL, an empty text replacing NULL
  // changes nothing.
  after = before;
  after[Position("Ports", "FileName")] = CComVariant(L"/dev/ttyUSB0");
  after[Position("Ports", "Name")] = CComVariant(L"");
  ParameterList more;
  // The assignments follow the column order, Name before FileName, not the order of the edits
  // above. NULL is written in place, so FileName alone takes a question mark.
  EXPECT_EQ(ports->BuildUpdate(before, after, arrays, more),
            "UPDATE Ports SET Ports.[Name] = NULL, Ports.[FileName] = ?  WHERE Ports.[ID] = 7");
  ASSERT_EQ(more.Count(), 1u);
  EXPECT_EQ(more.Entries()[0].type, DBTYPE_STR);

  EXPECT_EQ(ports->BuildUpdate(before, before, arrays, more), "");
}

TEST_F(SqlGenerationTest, AnInsertLeavesDefaultsToTheDatabase) {
  CDataAccessBase* signals = schema_.FindTable("SimulationSignals");
  CRowValues defaults = EmptyRow("SimulationSignals");
  defaults[Position("SimulationSignals", "Type")] = CComVariant(LONG{4});
  defaults[Position("SimulationSignals", "Ratio")] = CComVariant(0.333333333333333);
  // The columns still empty get 0, so that clearing Phase below counts as a difference from its
  // default and is written as NULL.
  for (CComVariant& value : defaults) {
    if (value.vt == VT_EMPTY) value = CComVariant(LONG{0});
  }
  std::vector<int> arrays;
  ParameterList none;
  EXPECT_EQ(signals->BuildInsert(defaults, defaults, arrays, none), "");

  CRowValues edited = defaults;
  edited[Position("SimulationSignals", "ID")] = CComVariant(LONG{138});
  edited[Position("SimulationSignals", "Name")] = CComVariant(L"Fast");
  edited[Position("SimulationSignals", "Period")] = CComVariant(0.1);
  edited[Position("SimulationSignals", "Phase")] = CComVariant();
  ParameterList parameters;
  // Just the four columns that differ from the defaults are named. The integer ID stands in the
  // text, while Name and Period become entries 0 and 1.
  EXPECT_EQ(signals->BuildInsert(defaults, edited, arrays, parameters),
            "INSERT INTO SimulationSignals ([ID], [Name], [Period], [Phase]) VALUES (138, ?, ?, NULL) ");
  ASSERT_EQ(parameters.Count(), 2u);
  EXPECT_EQ(parameters.Entries()[1].type, DBTYPE_R8);

  // A default naming a string resource is always written: the database would store the reference.
  const_cast<DAColumnDesc*>(signals->FindColumn("Name"))->DefaultIsResource = TRUE;
  ParameterList resource;
  // Equal rows gave no statement above, so the flag alone brings Name in. The 0 is the filler
  // given to the empty columns, an integer and therefore a literal.
  EXPECT_EQ(signals->BuildInsert(defaults, defaults, arrays, resource), "INSERT INTO SimulationSignals ([Name]) VALUES (0) ");
}

// The key has to convert to an integer: the text "8" ends up as a bare 8, while "8 OR 1=1" does
// not convert and throws before it can widen the condition.
TEST_F(SqlGenerationTest, ADeleteNamesItsRowByAnIntegerID) {
  CDataAccessBase* ports = schema_.FindTable("Ports");
  // Without a row there is no condition, and the statement empties the table.
  EXPECT_EQ(ports->BuildDelete(nullptr), "DELETE FROM Ports");
  CRowValues row = EmptyRow("Ports");
  row[0] = CComVariant(LONG{7});
  EXPECT_EQ(ports->BuildDelete(&row), "DELETE FROM Ports WHERE ( ID = 7 ) ");
  row[0] = CComVariant(L"8");
  EXPECT_EQ(ports->BuildDelete(&row), "DELETE FROM Ports WHERE ( ID = 8 ) ");
  row[0] = CComVariant(L"8 OR 1=1");
  EXPECT_THROW(ports->BuildDelete(&row), COLEDBException);
}

}  // namespace
}  // namespace quarnel::test
