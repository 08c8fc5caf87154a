// The all-objects CSV file through the document's command and the Find-and-Replace backup's kinds:
// its sections, the walk of folders in folders, and a file that leaves nothing else behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/OPCCsvFileEx.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/exchange/CsvTestSupport.h"
#include "tests/support/BuildTree.h"

namespace quarnel::test {
namespace {

// Builds a small device configuration in the document, exports it to CSV in a temporary folder,
// and checks the file, the message boxes and the dialog requests. SetUp registers exchange_ and
// has ui_ answer the file dialog with all.csv and a comma delimiter; a test may change these
// answers before its next export. SmallConfiguration runs first in each test, because the expected
// rows and counts rest on what it adds. Sections then reads a file back into section names and raw
// records, so that order, delimiters and a cancelled export can be checked without comparing whole
// files.
class AllObjectsExportTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
    ui_.answer = folder_.File("all.csv");
    ui_.options.DelimiterType = 1;
  }
  // The registered exchange is a member of this fixture, so it is unregistered before the fixture
  // is destroyed.
  void TearDown() override { SetConfigurationExchange(nullptr); }

  // A port and device with folders three deep, items at the device and in the two deeper folders,
  // and a conversion.
  void SmallConfiguration() {
    // Nine rows are made here: port, device, three folders, three items and a conversion. One more
    // would change the exported count of 55 and the expected all-objects.csv.
    CTagLevel* device = PortAndDevice();
    ASSERT_NE(device, nullptr);
    CTagLevel* top = AddLevel(device, 40502, {{"Name", quarnel::test::Text("F1")}});
    CTagLevel* middle = AddLevel(top, 40502, {{"Name", quarnel::test::Text("G")}});
    CTagLevel* deep = AddLevel(middle, 40502, {{"Name", quarnel::test::Text("H")}});
    ASSERT_NE(deep, nullptr);
    // The description holds a semicolon, a comma and quotes, so the field has to be quoted and its
    // inner quotes doubled.
    Add(device, 203, {{"Name", quarnel::test::Text("direct")}, {"Description", quarnel::test::Text("a;b,\"q\"")}});
    Add(middle, 203, {{"Name", quarnel::test::Text("middle")}});
    Add(deep, 203, {{"Name", quarnel::test::Text("deepest")}});
    // 1/3 has no finite decimal form, so any digits written for it are rounded.
    Add(RootRow("ConversionsRoot"), 40503, {{"Name", quarnel::test::Text("c0")}, {"HighEU", CComVariant(1.0 / 3)}}, FALSE);
  }

  // The section lines of the file and the records under each, read as an import reads them.
  std::vector<std::pair<std::string, std::vector<std::string>>> Sections(const std::string& path, char delimiter) {
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    CStdioFileEx file;
    file.Open(path, CStdioFileEx::modeRead);
    std::string record;
    // A section line opens a new entry and later records go to the last entry opened; records
    // before the first section are dropped. Record 0 of an entry is therefore the column heading,
    // and an empty line between sections ends up as the last record of the section before it.
    while (CsvReadRecord(file, record)) {
      std::string table;
      if (COPCCsvFileEx::ParseSectionLine(record, delimiter, FALSE, table))
        sections.push_back({table, {}});
      else if (!sections.empty())
        sections.back().second.push_back(record);
    }
    return sections;
  }

  std::vector<std::string> Names(const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) {
    std::vector<std::string> names;
    for (const auto& section : sections) names.push_back(section.first);
    return names;
  }

  CConfigurationExchange exchange_;
  // Its answer is the path to write to, with an empty answer standing for a cancelled dialog;
  // requests keeps what each dialog was asked to show.
  CFakeExchangeUI ui_;
};

TEST_F(AllObjectsExportTest, SmallConfigurationByteForByte) {
  SmallConfiguration();
  // Cleared so that the single box expected below can only come from the export.
  services_.boxes.clear();
  EXPECT_TRUE(exchange_.ExportAll(document_, "Export all the configuration data"));
  const std::string expected = ReadBytes(FromBuildFolder(QUARNEL_TEST_DATA "/all-objects.csv"));
  // Without this check, an expected file that read as empty would match an empty export.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadBytes(ui_.answer), expected);
  ASSERT_EQ(ui_.requests.size(), 1u);
  EXPECT_FALSE(ui_.requests[0].open);
  EXPECT_EQ(ui_.requests[0].title, "Export all the configuration data");
  EXPECT_TRUE(ui_.requests[0].csvOptions);
  EXPECT_FALSE(ui_.requests[0].errorFileControls);
  EXPECT_TRUE(ui_.requests[0].missingParentsControl);
  ASSERT_EQ(services_.boxes.size(), 1u);
  // The template's own 46 rows and the nine made here.
  EXPECT_EQ(services_.boxes[0].text, "55 item(s) have been exported into file '" + ui_.answer + "'.");
}

TEST_F(AllObjectsExportTest, KindsInTheirOrderFoldersInFoldersParentsFirst) {
  SmallConfiguration();
  CTagLevel* templates = RootRow("TemplatesRoot");
  ASSERT_NE(templates, nullptr);
  CTagLevel* simple = AddLevel(templates, 1112, {{"Name", quarnel::test::Text("Simple")}});
  ASSERT_NE(simple, nullptr);
  CTagLevel* outer = AddLevel(simple, 40502, {{"Name", quarnel::test::Text("T")}});
  ASSERT_NE(AddLevel(outer, 40502, {{"Name", quarnel::test::Text("U")}}), nullptr);
  // Asked of the document, so the expected rows don't depend on how the templates root is named.
  const std::string simplePath = document_.GetItemLocationPath(simple);
  COPCCsvFileEx file(0);
  // Folders (40502) come first, then data items (203); the sections below are expected in the same
  // order.
  const std::vector<UINT> kinds = {40502, 203};
  ASSERT_TRUE(file.ExportAll(document_, &kinds, "Backup"));
  const std::string text = ReadBytes(ui_.answer);
  // No empty line between the sections of the first kind; one before each section of the next.
  EXPECT_EQ(text.rfind("#Folders;\r\n", 0), 0u);
  // The section must be found first, since the next check would also pass if it were missing
  // altogether.
  EXPECT_NE(text.find("\r\n#Template1Folders;\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\n\r\n#Template1Folders;"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\n#DataItemsRoot;\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\n#DataItems;\r\n"), std::string::npos);

  const auto sections = Sections(ui_.answer, ',');
  // Template2Folders is expected even though the test adds no row for it: a table's section
  // doesn't depend on the rows made here.
  EXPECT_EQ(Names(sections), (std::vector<std::string>{"Folders", "Template1Folders", "Template2Folders",
                                                       "DataItemsRoot", "DataItems", "Template1DataItemsRoot",
                                                       "Template1DataItems"}));
  // Reduces each record to "location|name", skipping the heading at index 0 and the empty
  // separator records. Each CsvExtractField call takes the next field off the front of rest, so
  // the order of the two calls decides which column is which.
  const auto locationsAndNames = [](const std::vector<std::string>& records) {
    std::vector<std::string> rows;
    for (size_t i = 1; i < records.size(); ++i) {
      if (records[i].empty()) continue;
      std::string rest = records[i], location, name;
      CsvExtractField(location, rest, ',', '"', FALSE);
      CsvExtractField(name, rest, ',', '"', FALSE);
      rows.push_back(location + "|" + name);
    }
    return rows;
  };
  // Each row gives its parent's path, so F1 has to precede G, and G precede H, for a reader going
  // from top to bottom to know every parent already.
  EXPECT_EQ(locationsAndNames(sections[0].second),
            (std::vector<std::string>{"\\\\Address Space\\Line\\Plc|F1", "\\\\Address Space\\Line\\Plc\\F1|G",
                                      "\\\\Address Space\\Line\\Plc\\F1\\G|H"}));
  EXPECT_EQ(locationsAndNames(sections[1].second),
            (std::vector<std::string>{simplePath + "|T", simplePath + "\\T|U"}));
  // Items directly in a device are the device's own table's; those in folders follow them.
  EXPECT_EQ(locationsAndNames(sections[3].second),
            (std::vector<std::string>{"\\\\Address Space\\Line\\Plc|direct"}));
  EXPECT_EQ(locationsAndNames(sections[4].second),
            (std::vector<std::string>{"\\\\Address Space\\Line\\Plc\\F1\\G|middle",
                                      "\\\\Address Space\\Line\\Plc\\F1\\G\\H|deepest"}));
}

TEST_F(AllObjectsExportTest, SectionLinesAreFoundWhateverTheDelimiter) {
  SmallConfiguration();
  // Type 0 is a tab and type 1 a comma; type 2 takes its character from options.Delimiter. The
  // third value is the character the file is then parsed with.
  for (const auto& [type, delimiter, symbol] : std::vector<std::tuple<LONG, std::string, char>>{
           {0, "", '\t'}, {1, "", ','}, {2, ";", ';'}, {2, "|", '|'}}) {
    SCOPED_TRACE(std::string(1, symbol));
    ui_.options.DelimiterType = type;
    ui_.options.Delimiter = delimiter;
    ASSERT_TRUE(exchange_.ExportAll(document_, "t"));
    const auto sections = Sections(ui_.answer, symbol);
    // Checked before the fixed positions 5 and 10 are used as indexes.
    ASSERT_EQ(sections.size(), 18u) << ReadBytes(ui_.answer).substr(0, 300);
    EXPECT_EQ(sections.front().first, "Conversions");
    EXPECT_EQ(sections[5].first, "Ports");
    EXPECT_EQ(sections.back().first, "Template2DataItems");
    // The directly written item of the device, its text holding ';' and ',' whole.
    EXPECT_EQ(sections[10].first, "DataItemsRoot");
    // The heading, the item "direct" and the empty line before the next section.
    ASSERT_EQ(sections[10].second.size(), 3u);
    // The text a;b,"q" is expected as "a;b,""q""" with all four delimiters, even the tab and '|'
    // that it doesn't contain, because its own quotes already require quoting.
    EXPECT_NE(sections[10].second[1].find("\"a;b,\"\"q\"\"\""), std::string::npos) << sections[10].second[1];
  }

  // "#Ports;" as a spreadsheet saves it in each delimiter the dialog offers: read into cells at the
  // delimiter ("#Ports" and an empty cell with ';'), each cell quoted or not, the row padded with
  // empty cells or not.
  for (const char delimiter : {',', ';', '\t', '|'}) {
    const std::vector<std::string> cells =
        delimiter == ';' ? std::vector<std::string>{"#Ports", ""} : std::vector<std::string>{"#Ports;"};
    for (const bool quoted : {false, true}) {
      // Width 1 with ';' gives a bare "#Ports", accepted because the semicolon was consumed as the
      // delimiter; the same text read with ',' is refused below. Width 5 pads the row, as in
      // "#Ports;",,,, for a comma without quotes.
      for (const size_t width : {size_t{1}, cells.size(), size_t{5}}) {
        std::string record;
        for (size_t i = 0; i < width; ++i) {
          const std::string cell = i < cells.size() ? cells[i] : std::string();
          if (i > 0) record += delimiter;
          record += quoted ? "\"" + cell + "\"" : cell;
        }
        std::string table;
        EXPECT_TRUE(COPCCsvFileEx::ParseSectionLine(record, delimiter, FALSE, table)) << record;
        EXPECT_EQ(table, "Ports") << record;
      }
    }
  }
  struct Case {
    const char* record;
    char delimiter;
  };
  // Refused are a name without its semicolon, a missing '#', an empty name, a filled cell after
  // the name, an unclosed quote, an empty record and an ordinary data row.
  const Case others[] = {
      {"#Ports", ','},     {"\"#Ports\",,", ','}, {"Ports;", ';'},  {"\"#Ports\";x", ';'},   {"#Ports;x", ';'},
      {"", ';'},           {"#;", ','},          {"\"#Ports;", ','}, {"\"\\\\Address Space\",\"x\"", ','},
  };
  for (const Case& c : others) {
    std::string table;
    EXPECT_FALSE(COPCCsvFileEx::ParseSectionLine(c.record, c.delimiter, FALSE, table)) << c.record << " " << c.delimiter;
    EXPECT_EQ(table, "") << c.record;
  }
}

TEST_F(AllObjectsExportTest, NothingLeftBehindAfterSuccessFailureOrCancel) {
  SmallConfiguration();
  const std::string temporary = folder_.File("tmp");
  std::filesystem::create_directory(temporary);
  const char* saved = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may no longer be valid after setenv changes the
  // variable.
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("TMPDIR", temporary.c_str(), 1);
  // Counts the direct entries of the redirected temporary folder, with a fresh iterator on each
  // call because a directory iterator can be walked only once.
  const auto leftovers = [&] {
    return std::distance(std::filesystem::directory_iterator(temporary), std::filesystem::directory_iterator());
  };

  EXPECT_TRUE(exchange_.ExportAll(document_, "t"));
  EXPECT_EQ(leftovers(), 0);

  services_.boxes.clear();
  // The folder "missing" is never created, so the file can't be opened. Only the start of the
  // message is compared, leaving the reason after the path open.
  ui_.answer = folder_.File("missing/all.csv");
  EXPECT_FALSE(exchange_.ExportAll(document_, "t"));
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text.rfind("Can't export data:\n'" + ui_.answer + "': ", 0), 0u);
  EXPECT_EQ(leftovers(), 0);

  // A cancel in the progress ends the file after the row it stopped at, and tells the count.
  services_.boxes.clear();
  ui_.answer = folder_.File("cancelled.csv");
  services_.progress.lines.clear();
  services_.progress.cancelAtLine = 2;
  // A cancel during the progress still returns true, unlike the cancelled dialog further down,
  // which returns false.
  EXPECT_TRUE(exchange_.ExportAll(document_, "t"));
  const auto sections = Sections(ui_.answer, ',');
  // Sections after the one being written are absent altogether, not left empty.
  ASSERT_EQ(Names(sections), std::vector<std::string>{"Conversions"});
  EXPECT_EQ(sections[0].second.size(), 3u);  // the heading and two rows
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "2 item(s) have been exported into file '" + ui_.answer + "'.");
  EXPECT_EQ(leftovers(), 0);

  // A cancelled dialog writes nothing and says nothing.
  services_.boxes.clear();
  services_.progress.cancelAtLine = 0;
  ui_.answer.clear();
  EXPECT_FALSE(exchange_.ExportAll(document_, "t"));
  EXPECT_TRUE(services_.boxes.empty());
  EXPECT_EQ(leftovers(), 0);

  // An unset TMPDIR is kept apart from an empty one, so the variable is removed again if it wasn't
  // there before.
  if (saved != nullptr)
    setenv("TMPDIR", savedValue.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace quarnel::test
