// The per-kind export through the document's command: headings, cells and the walk of the tree.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/OPCCsvFile.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/exchange/CsvTestSupport.h"

namespace quarnel::test {
namespace {

// Exports one kind of object at a time and compares the CSV text and the closing message with what
// the test put into the configuration. Export clears the recorded boxes, runs ExportTable and
// returns the bytes found at the fake dialog's answer; Heading and Lines split that text.
// Successive exports in a test use the same path, so each result is kept as a string, not read
// again later. The dialog's answer and the CSV options are shared state that a test sets before it
// exports. SetUp registers the exchange by pointer to a member, and TearDown withdraws it before
// the fixture is destroyed.
class ExportTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
    ui_.answer = folder_.File("out.csv");
    // Type 1 is the comma, which the expected texts of most tests contain.
    ui_.options.DelimiterType = 1;
  }
  void TearDown() override { SetConfigurationExchange(nullptr); }

  // Runs the export command of the kind; the file's bytes.
  std::string Export(int objectTypeId) {
    services_.boxes.clear();
    // An EXPECT, because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(GetConfigurationExchange()->ExportTable(document_, objectTypeId));
    return ReadBytes(ui_.answer);
  }
  // Without a CR LF, find gives npos and the whole text is returned.
  static std::string Heading(const std::string& file) { return file.substr(0, file.find("\r\n")); }
  static std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    // Text after the last CR LF is dropped. CR LF inside a quoted cell splits too, so lines equal
    // records only where no cell has a line break.
    for (size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(file.substr(at, end - at));
    return lines;
  }

  CConfigurationExchange exchange_;
  CFakeExchangeUI ui_;
};

TEST_F(ExportTest, HeadingsOfEveryKind) {
  // The texts must match to the character, including the blank at the end of "Outx ". The import
  // tests name their columns by the same headings, so a changed heading also affects which files
  // can be read.
  const std::pair<int, std::string> kinds[] = {
      {40503, "\"Item Location\",\"Name\",\"Type\",\"Low EU\",\"High EU\",\"Low IR\",\"High IR\",\"Clamping\","
              "\"Low Clamp\",\"High Clamp\""},
      {207, "\"Item Location\",\"Name\",\"Write 0xxxx Max\",\"Write 4xxxx Max\",\"Read 0xxxx Max\","
            "\"Read 4xxxx Max\",\"Read 3xxxx Max\",\"Read 2xxxx Max\",\"Word Swap\",\"Swap Bits\""},
      {40504, "\"Item Location\",\"Name\",\"Type\",\"Amplitude\",\"Number of steps\",\"Period\",\"Phase\","
              "\"Position\",\"Ratio\""},
      {200, "\"Item Location\",\"Name\",\"Simulate\",\"File Name\",\"Baud Rate\",\"Transmission Mode\","
            "\"Byte Size\",\"Outx \",\"Parity Checking\",\"Parity Scheme\",\"Rts Control\",\"Stop Bits\""},
      {201, "\"Item Location\",\"Name\",\"Simulate\",\"Type\",\"Address\",\"Max. Merge Bits\",\"Max. Merge Words\","
            "\"Parameters\",\"Read Timeout\",\"Write Timeout\",\"Timeout to suspend\",\"Suspend period\","
            "\"Use Simple Template\",\"Simple Template\",\"Use Parameterized Template\",\"Parameterized Template\","
            "\"Starting Address Base\""},
      {40502, "\"Item Location\",\"Name\",\"Simulate\",\"Use Simple Template\",\"Simple Template\","
              "\"Use Parameterized Template\",\"Parameterized Template\",\"Starting Address Base\""},
      {203, "\"Item Location\",\"Name\",\"Simulate\",\"Simulation Signal\",\"Location Type\",\"Starting Address\","
            "\"Bit Field\",\"Bit Number\",\"Bit Count\",\"Modbus Type\",\"Data Length\",\"Vector\","
            "\"Number of elements\",\"Manual\",\"Manual Value\",\"Use conversion\",\"Conversion\","
            "\"Message Prefix\",\"Generate Alarms\",\"Limit Alarm Def.\",\"Digital Alarm Def.\",\"EU Units\","
            "\"Description\",\"Close Label\",\"Open Label\",\"Default Display\",\"Foreground Color\","
            "\"Background Color\",\"Blink\",\"BMP File\",\"Sound File\",\"HTML File\",\"AVI File\",\"Monitor\""},
      {40501, "\"Item Location\",\"Name\",\"Deadband\",\"Update rate (ms)\",\"HiHi Val.\",\"Hi Val.\",\"Lo Val.\","
              "\"LoLo Val.\",\"HiHi Enable\",\"Hi Enable\",\"Lo Enable\",\"LoLo Enable\",\"HiHi message body\","
              "\"HiHi Severity\",\"Hi message body\",\"Hi Severity\",\"Lo message body\",\"Lo Severity\","
              "\"LoLo message body\",\"LoLo Severity\",\"HiHi Req. Ack.\",\"Hi Req. Ack.\",\"Lo Req. Ack.\","
              "\"LoLo Req. Ack.\",\"RTN Enable\",\"RTN Message body\""},
      {40500, "\"Item Location\",\"Name\",\"Enable\",\"Update rate (ms)\",\"Dig. Value\",\"Text\",\"Severity\","
              "\"Req. Ack.\",\"RTN Enable\",\"RTN Message body\""},
  };
  for (const auto& [kind, heading] : kinds) EXPECT_EQ(Heading(Export(kind)), heading) << kind;
  // Heading mode 1: the column names.
  COPCCsvFile names(40502, &document_, 1);
  // Calls the file class directly, since the heading mode is an argument of its constructor. No
  // path is passed; the output is again read from the dialog's answer. The eight columns keep
  // their order and only the names change: "Item Location" becomes "LocationPath".
  ASSERT_TRUE(names.Export(nullptr, nullptr, nullptr));
  EXPECT_EQ(Heading(ReadBytes(ui_.answer)),
            "\"LocationPath\",\"Name\",\"Simulate\",\"UseTemplateSimple\",\"TemplateIDSimple\",\"UseTemplateParam\","
            "\"TemplateIDParam\",\"StartingAddressBase\"");
}

TEST_F(ExportTest, EmptyConfigurationAndCancelledDialog) {
  // Without ports the file still gets its heading, and the user is still told the count, here 0.
  EXPECT_EQ(Lines(Export(200)).size(), 1u);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "0 item(s) have been exported into file '" + ui_.answer + "'.");
  ASSERT_FALSE(ui_.requests.empty());
  // The request must be for a save dialog, and one that offers the CSV options.
  EXPECT_FALSE(ui_.requests.back().open);
  EXPECT_TRUE(ui_.requests.back().csvOptions);
  std::remove(ui_.answer.c_str());
  ui_.answer.clear();
  services_.boxes.clear();
  // A cancelled dialog is not a failure: the command returns TRUE and shows nothing, unlike the
  // unwritable file in the next test.
  EXPECT_TRUE(GetConfigurationExchange()->ExportTable(document_, 200));
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(ExportTest, UnwritableFileIsReported) {
  // The folder "missing" does not exist, so the file cannot be created.
  ui_.answer = folder_.File("missing/out.csv");
  services_.boxes.clear();
  EXPECT_FALSE(GetConfigurationExchange()->ExportTable(document_, 200));
  ASSERT_EQ(services_.boxes.size(), 1u);
  // Only the start is compared; the reason after the colon is left open.
  EXPECT_EQ(services_.boxes[0].text.rfind("Can't export data:\n'" + ui_.answer + "': ", 0), 0u)
      << services_.boxes[0].text;
}

TEST_F(ExportTest, ConfigurationExportedPerKind) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  // Three folders nested in one another, so the location must grow by one name per level.
  CTagLevel* top = AddLevel(device, 40502, {{"Name", quarnel::test::Text("F1")}});
  CTagLevel* middle = AddLevel(top, 40502, {{"Name", quarnel::test::Text("G")}});
  CTagLevel* deep = AddLevel(middle, 40502, {{"Name", quarnel::test::Text("H_2")}});
  ASSERT_NE(deep, nullptr);
  // One text with everything that can upset a cell: the delimiter, quotes, CR LF, a lone LF, a Tab
  // and a character beyond ASCII. The literal is broken before "C" because C is a hex digit and
  // would otherwise be read as part of the \xB0 escape.
  Add(device, 203, {{"Name", quarnel::test::Text("direct")}, {"Description", quarnel::test::Text("a,b \"q\"\r\nline\nlf\ttab \xC2\xB0" "C")}});
  // The deepest item is added before the middle one, so the order expected below comes from the
  // walk of the tree, not from the order of insertion.
  Add(deep, 203, {{"Name", quarnel::test::Text("deepest")}});
  Add(middle, 203, {{"Name", quarnel::test::Text("middle")}});
  CTagLevel* conversions = RootRow("ConversionsRoot");
  // Values whose text is easily spoiled: a short decimal, two that need 16 or 17 digits, one large
  // enough for an exponent and a negative whole number.
  const double values[] = {0.1, 1.0 / 3, M_PI / 2, 1E+20, -2147483648.0};
  for (int i = 0; i < 5; ++i)
    Add(conversions, 40503, {{"Name", quarnel::test::Text("c" + std::to_string(i))}, {"HighEU", CComVariant(values[i])}}, FALSE);

  const std::vector<std::string> folders = Lines(Export(40502));
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[1], "\"\\\\Address Space\\Line\\Plc\",\"F1\",0,\"No\",\"\",\"No\",\"\",0");
  // The 5 is the length of the searched text from the quote that closes the location to the one
  // after G, so both cells are compared whole.
  EXPECT_EQ(folders[2].substr(0, folders[2].find("\",\"G\"") + 5),
            "\"\\\\Address Space\\Line\\Plc\\F1\",\"G\"");
  EXPECT_EQ(folders[3].substr(0, folders[3].find(",0,")), "\"\\\\Address Space\\Line\\Plc\\F1\\G\",\"H_2\"");

  const std::string itemFile = Export(203);
  // Each LF is written with a CR before it, so CR LF becomes CR CR LF and a lone LF becomes CR LF.
  // The reader below takes one CR away again, which keeps the two apart.
  EXPECT_NE(itemFile.find(",\"a,b \"\"q\"\"\r\r\nline\r\nlf\ttab \xC2\xB0" "C\","), std::string::npos) << itemFile;
  // Read back, the location first and parents before their children.
  CTestCsvFile reader({"Item Location", "Name", "Description"}, {VT_BSTR, VT_BSTR, VT_BSTR});
  // The reader names three of the kind's columns; without this the file's other headings would be
  // unknown to it.
  reader.allowUnknown_ = TRUE;
  reader.Open(ui_.answer, CStdioFileEx::modeRead);
  std::vector<std::string> rows;
  CCsvRow row;
  while (reader.ReadRow(row) > 0) rows.push_back(Utf8(row[0]) + "|" + Utf8(row[1]) + "|" + Utf8(row[2]));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "\\\\Address Space\\Line\\Plc|direct|a,b \"q\"\r\nline\nlf\ttab \xC2\xB0" "C",
                      "\\\\Address Space\\Line\\Plc\\F1\\G|middle|",
                      "\\\\Address Space\\Line\\Plc\\F1\\G\\H_2|deepest|"}));

  const std::string conversionFile = Export(40503);
  // Enough digits to give the same double again and no more: 0.1 stays "0.1", and a whole number
  // gets no decimal point.
  const char* highs[] = {"0.1", "0.3333333333333333", "1.5707963267948966", "1E+20", "-2147483648"};
  for (int i = 0; i < 5; ++i) {
    const std::string start = "\"\\\\Conversions\",\"c" + std::to_string(i) + "\",";
    // Rows are found by location and name, not by position, so conversions the database already
    // holds do not disturb the test.
    const size_t at = conversionFile.find(start);
    ASSERT_NE(at, std::string::npos) << conversionFile;
    const std::string line = conversionFile.substr(at, conversionFile.find("\r\n", at) - at);
    // The commas on both sides keep "0.1" from matching part of a longer number.
    EXPECT_NE(line.find("," + std::string(highs[i]) + ","), std::string::npos) << line;
  }
  // The expected count is taken from the file, less its heading, because the configuration may
  // hold more than the five conversions added here.
  EXPECT_EQ(services_.boxes.back().text, std::to_string(Lines(conversionFile).size() - 1) + " item(s) have been exported into file '" + ui_.answer + "'.");
}

TEST_F(ExportTest, DelimiterFromTheOptionsUnlessTheFileHasItsOwn) {
  struct Case {
    LONG type;
    const char* delimiter;
    char expected;
  } cases[] = {{0, "", '\t'}, {1, "|", ','}, {2, "|", '|'}, {2, ";x", ';'}, {2, "", ','}, {7, "|", ','},
               // The first byte of a character beyond ASCII would split the file's own characters.
               {2, "\u00a7", ','}};
  // Type 0 is Tab and type 1 the comma, whatever Delimiter says. Type 2 takes the first character
  // of Delimiter, so ";x" gives ";" and an empty text falls back to the comma, as does the unknown
  // type 7.
  for (const Case& c : cases) {
    ui_.options.DelimiterType = c.type;
    ui_.options.Delimiter = c.delimiter;
    COPCCsvFile file(200, &document_, 0);
    EXPECT_EQ(file.GetDelimiter(), c.expected) << c.type << " " << c.delimiter;
    // A delimiter set on the file itself wins over the options.
    file.SetDelimiter('#');
    EXPECT_EQ(file.GetDelimiter(), '#');
  }
  ui_.options.DelimiterType = 2;
  ui_.options.Delimiter = "|";
  const std::string digital = Export(40500);
  // 23 characters are the two quoted headings, 15 and 6 long, each with its "|".
  EXPECT_EQ(Heading(digital).substr(0, 23), "\"Item Location\"|\"Name\"|");
  // A coded boolean keeps its text; plain booleans are 1 and 0.
  EXPECT_NE(digital.find("\"\\\\Alarm Definitions\"|\"Demo Digital Alarm\"|1|1000|\"True (1)\"|"), std::string::npos)
      << digital;
}

TEST_F(ExportTest, TemplateFoldersInTheFoldersFileWithEmptyTemplateCells) {
  CTagLevel* simple = SimpleTemplates();
  ASSERT_NE(simple, nullptr);
  CTagLevel* outer = AddLevel(simple, 40502, {{"Name", quarnel::test::Text("T")}});
  ASSERT_NE(AddLevel(outer, 40502, {{"Name", quarnel::test::Text("U")}}), nullptr);
  const std::string path = document_.GetItemLocationPath(simple);
  const std::vector<std::string> lines = Lines(Export(40502));
  ASSERT_EQ(lines.size(), 3u);
  // CsvQuote puts quotes around the path and doubles those inside. The outer pair is then cut off
  // so that "\T" can be added within the cell for the inner folder.
  const std::string quoted = CsvQuote(path, '"', FALSE);
  const std::string location = quoted.substr(1, quoted.size() - 2);
  // The five commas after the 0 leave the kind's last five columns empty. A folder below a device
  // has "No","","No","",0 there, as the test of the whole configuration shows.
  EXPECT_EQ(lines[1], "\"" + location + "\",\"T\",0,,,,,");
  EXPECT_EQ(lines[2], "\"" + location + "\\T\",\"U\",0,,,,,");
}

TEST_F(ExportTest, CancelledProgressEndsTheWalkAndTellsTheCount) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  for (const char* name : {"a", "b", "c", "d"}) Add(device, 203, {{"Name", quarnel::test::Text(name)}});
  services_.progress.cancelAtLine = 2;
  // Export also checks for TRUE here: a cancel during the walk counts as a success, and the file
  // stays with its heading and the rows of "a" and "b".
  const std::vector<std::string> lines = Lines(Export(203));
  // The second progress step throws after its row was written.
  EXPECT_EQ(lines.size(), 3u);
  // The message counts the rows written, not the four items there are.
  EXPECT_EQ(services_.boxes.back().text, "2 item(s) have been exported into file '" + ui_.answer + "'.");
  ASSERT_FALSE(services_.progress.starts.empty());
  EXPECT_GE(services_.progress.closes, 1);
}

TEST_F(ExportTest, ReadOnlyDatabaseExportsAlike) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  Add(device, 203, {{"Name", quarnel::test::Text("kept")}});
  // The item must be stored before the file loses its write permission; the document is then
  // opened again to notice the change.
  chmod(path_.c_str(), 0444);
  database_.answers = {IDYES};  // open it for reading only
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << database_.BoxTexts();
  // If the document were still writable, the export below would prove nothing about the read-only
  // case.
  ASSERT_TRUE(document_.IsReadOnly());
  const std::vector<std::string> lines = Lines(Export(203));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("\"\\\\Address Space\\Line\\Plc\",\"kept\",", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace quarnel::test
