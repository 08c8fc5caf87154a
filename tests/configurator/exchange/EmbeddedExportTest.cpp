// The text file for embedded targets written through the document's command: every table but
// Root, every position named with its stored value, rows in ID order, and how a cancel ends it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "configurator/exchange/ConfigurationExchange.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/exchange/CsvTestSupport.h"

namespace quarnel::test {
namespace {

// Runs the export command on a real database file and takes the written text apart to check it
// against literals or SQL results. SetUp registers the exchange and gives the fake dialog its
// answer; both must be in place before OnExportCE, which writes to the path the dialog returns. A
// test changes the data first, through the document or with Execute, then exports, reads the bytes
// back and cuts out one table with Section. The exchange is registered by pointer to a member, so
// TearDown withdraws it before the fixture is destroyed.
class EmbeddedExportTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
    ui_.answer = folder_.File("plant.txt");
  }
  void TearDown() override { SetConfigurationExchange(nullptr); }

  // Works on a connection of its own, so the document does not take part in the change. A failed
  // open leaves the helper at once, while failed SQL is recorded and the connection is still
  // closed.
  void Execute(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // The lines of one table's section: its heading and rows.
  static std::vector<std::string> Section(const std::string& file, const std::string& table) {
    std::vector<std::string> lines;
    // The line break is part of the search so that DATAITEMS does not match the heading of
    // DATAITEMSROOT.
    size_t at = file.find("#" + table + "\r\n");
    if (at == std::string::npos) return lines;
    at = file.find("\r\n", at) + 2;
    // Stops at the next table's "#", at the end of the file or at a line without CR LF, which is
    // dropped. A line break inside a quoted text also splits here, so one row can give several
    // lines.
    for (size_t end; at < file.size() && file[at] != '#' && (end = file.find("\r\n", at)) != std::string::npos;
         at = end + 2)
      lines.push_back(file.substr(at, end - at));
    return lines;
  }

  CConfigurationExchange exchange_;
  CFakeExchangeUI ui_;
};

TEST_F(EmbeddedExportTest, EveryTableButRootInSchemaOrder) {
  document_.OnExportCE();
  const std::string file = ReadBytes(ui_.answer);
  ASSERT_EQ(file.rfind("#ADDRESSSPACEROOT\r\n\"ID\",", 0), 0u) << file.substr(0, 200);
  // The first heading has no line break before it, so the loop below cannot find it and it is
  // entered by hand.
  std::vector<std::string> tables{"ADDRESSSPACEROOT"};
  // The 3 skips CR, LF and "#". With a match at 100, PORTS starts at 103 and its line ends at 108,
  // so the length is 108 - 100 - 3 = 5.
  for (size_t at = 0; (at = file.find("\r\n#", at)) != std::string::npos; at += 3)
    tables.push_back(file.substr(at + 3, file.find("\r\n", at + 3) - at - 3));
  // Each table once, in the order the schema registers them (not the tree's); Root and the
  // recursive copies never.
  EXPECT_EQ(tables, (std::vector<std::string>{
                        "ADDRESSSPACEROOT", "CONVERSIONSROOT", "DEVICEPARAMETERSROOT", "SIMULATIONSIGNALSROOT",
                        "ALARMDEFINITIONSROOT", "CONVERSIONS", "DEVICEPARAMETERS", "SIMULATIONSIGNALS",
                        "LIMITALARMDEFINITIONS", "DIGITALALARMDEFINITIONS", "PORTS", "DEVICES", "FOLDERS",
                        "DATAITEMSROOT", "DATAITEMS", "TEMPLATESROOT", "TEMPLATE1FOLDERSROOT", "TEMPLATE2FOLDERSROOT",
                        "TEMPLATE1FOLDERS", "TEMPLATE2FOLDERS", "TEMPLATE1DATAITEMSROOT", "TEMPLATE1DATAITEMS",
                        "TEMPLATE2DATAITEMSROOT", "TEMPLATE2DATAITEMS"}));
  // Every position named, VectorLowerBound and the device parameters' runtime columns included.
  for (const std::string& table : tables) {
    const std::vector<std::string> lines = Section(file, table);
    ASSERT_FALSE(lines.empty()) << table;
    // Two quotes in a row would be a column without a name.
    EXPECT_EQ(lines[0].find("\"\""), std::string::npos) << lines[0];
  }
  EXPECT_NE(Section(file, "DATAITEMS")[0].find("\"VectorLowerBound\""), std::string::npos);
  EXPECT_EQ(Section(file, "PORTS").size(), 1u);  // a table without rows: its heading alone
  // Beside the database, under its name.
  EXPECT_EQ(ui_.proposed, path_.substr(0, path_.rfind('.')) + ".txt");
  EXPECT_EQ(ui_.proposed.substr(ui_.proposed.rfind('/')), "/Plant.txt");
  ASSERT_FALSE(ui_.requests.empty());
  // Labels and patterns alternate, each ended by a line feed, and one more line feed closes the
  // list.
  EXPECT_EQ(ui_.requests[0].filter, "Text files (*.txt)\n*.txt\nAll files (*.*)\n*.*\n\n");
  EXPECT_EQ(ui_.requests[0].defaultExtension, "txt");
}

TEST_F(EmbeddedExportTest, EveryPositionNamedWithItsStoredValue) {
  // Gives two of the columns known values before the export; 4096 is looked for again at the end.
  Execute("UPDATE DeviceParameters SET DiagnosticCode07 = 1, Program_BufferSize = 4096");
  document_.OnExportCE();
  const std::vector<std::string> lines = Section(ReadBytes(ui_.answer), "DEVICEPARAMETERS");
  ASSERT_GE(lines.size(), 2u);
  std::string names;
  // Rows ends each result row with ";", so "ID;Name;" becomes "ID","Name" with the quotes and
  // comma of a heading.
  for (const std::string& row : {Rows("SELECT name FROM pragma_table_info('DeviceParameters')")})
    for (size_t at = 0, end; (end = row.find(';', at)) != std::string::npos; at = end + 1)
      names += (names.empty() ? "\"" : ",\"") + row.substr(at, end - at) + "\"";
  EXPECT_EQ(lines[0], names);
  // 38 commas separate 39 columns, the number the field arithmetic below relies on.
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 38);
  // Each row as the database holds it, the name quoted, the two booleans as 1 and 0.
  const std::string stored = Rows(
      "SELECT *, WordSwap <> 0, SwapBits <> 0 FROM DeviceParameters ORDER BY ID");
  std::vector<std::string> expected;
  // The query yields 41 fields: the 39 stored columns, numbered 0 to 38, and the two comparisons
  // as 39 and 40. Dropping 37 and 38 leaves 39 again, with the booleans as 1 or 0 whatever nonzero
  // value is stored for true.
  for (size_t at = 0, end; (end = stored.find(';', at)) != std::string::npos; at = end + 1) {
    std::string row = stored.substr(at, end - at);
    std::string line;
    int field = 0;
    // The last field has no bar after it: substr then takes the rest of the row, and the npos left
    // in bar ends the loop.
    for (size_t from = 0, bar = 0; bar != std::string::npos; from = bar + 1, ++field) {
      bar = row.find('|', from);
      const std::string value = row.substr(from, bar - from);
      if (field == 37 || field == 38) continue;  // stored booleans, written from the last two
      line += (field > 0 ? "," : "") + (field == 2 ? "\"" + value + "\"" : value);
    }
    expected.push_back(line);
  }
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  EXPECT_NE(lines[1].find(",4096,"), std::string::npos);
}

TEST_F(EmbeddedExportTest, RowsInIdOrderTextsQuotedReferencesToNothingEmpty) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  // "b" is added before "a", so ID order and name order differ and the checks below can tell them
  // apart.
  Add(device, 203, {{"Name", quarnel::test::Text("b")}, {"Description", quarnel::test::Text("say \"hi\"\nnext")}});
  Add(device, 203, {{"Name", quarnel::test::Text("a")}});
  document_.OnExportCE();
  const std::vector<std::string> lines = Section(ReadBytes(ui_.answer), "DATAITEMSROOT");
  // Heading, two lines for "b" and one for "a". Section splits only at CR LF, so four lines also
  // show that the text's bare LF was written as CR LF.
  ASSERT_EQ(lines.size(), 4u) << ReadBytes(ui_.answer);  // the description's line break splits a line
  EXPECT_NE(lines[1].find(",\"b\","), std::string::npos);
  EXPECT_NE(lines[1].find("\"say \"\"hi\"\""), std::string::npos);
  EXPECT_EQ(lines[2].rfind("next\"", 0), 0u);
  EXPECT_NE(lines[3].find(",\"a\","), std::string::npos);
  // No simulation signal: an empty field where the reference stands.
  const std::vector<std::string> heading = [&] {
    std::vector<std::string> names;
    std::string rest = lines[0];
    for (size_t at = 0, end;; at = end + 1) {
      end = rest.find(',', at);
      names.push_back(rest.substr(at, end - at));
      if (end == std::string::npos) break;
    }
    return names;
  }();
  // A missing column would give an index equal to the heading's size, which the next assertion
  // catches.
  const auto signal = std::find(heading.begin(), heading.end(), "\"SimulationSignal\"") - heading.begin();
  ASSERT_LT(static_cast<size_t>(signal), heading.size());
  size_t at = 0;
  // Steps over one comma per column to the start of the field. In "7,,3", column 1 starts at index
  // 2, which holds a comma, so the field is empty. The row of "a" is used because it lies whole on
  // one line.
  for (long i = 0; i < signal; ++i) at = lines[3].find(',', at) + 1;
  EXPECT_EQ(lines[3][at], ',') << lines[3];
}

TEST_F(EmbeddedExportTest, CancelLeavesNoFile) {
  // The progress display cancels at its second step, when the export is already under way; no
  // partial file may stay behind.
  services_.progress.cancelAtLine = 2;
  document_.OnExportCE();
  EXPECT_FALSE(std::filesystem::exists(ui_.answer));
  // Now the dialog itself is cancelled: an empty answer makes ChooseFile return FALSE. The path is
  // cleared only after the check above has used it, and this kind of cancel must show no message.
  ui_.answer.clear();
  services_.progress.cancelAtLine = 0;
  services_.boxes.clear();
  document_.OnExportCE();
  EXPECT_TRUE(services_.boxes.empty());
}

}  // namespace
}  // namespace quarnel::test
