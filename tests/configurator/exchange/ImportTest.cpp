// The per-kind import through the document's command: results, the error file, the questions,
// files as spreadsheets save them and hostile files.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <filesystem>

#include "configurator/database/OPCIDs.h"
#include "configurator/exchange/CSVInfo.h"
#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/CsvImportSummary.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/document/OtherConfigurator.h"
#include "tests/configurator/exchange/CsvImportFixture.h"

namespace quarnel::test {
namespace {

class ImportTest : public DocumentFixture {
 protected:
  void SetUp() override {
    DocumentFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
    ui_.answer = folder_.File("in.csv");
    ui_.options.DelimiterType = 1;
    ui_.options.InsertNewItems = TRUE;
    ui_.options.UpdateExistingItems = TRUE;
    ui_.options.InsertMissingParentItems = TRUE;
    ui_.options.DisplayErrors = TRUE;
    ui_.options.ErrorFileName = folder_.File("errors.csv");
  }
  void TearDown() override { SetConfigurationExchange(nullptr); }

  // Writes the file and runs the import command of the kind.
  BOOL Import(int objectTypeId, const std::string& bytes) {
    WriteBytes(ui_.answer, bytes);
    services_.boxes.clear();
    services_.yesToAll.clear();
    return GetConfigurationExchange()->ImportTable(document_, objectTypeId);
  }
  // Data items below devices and in folders.
  std::string Items() { return Rows("SELECT Name FROM DataItemsRoot UNION ALL SELECT Name FROM DataItems ORDER BY 1"); }
  // The error file's lines, the heading row first.
  std::vector<std::string> ErrorFileLines() {
    const std::string errors = ReadBytes(ui_.options.ErrorFileName);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = errors.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(errors.substr(at, end - at));
    return lines;
  }

  CConfigurationExchange exchange_;
  CFakeExchangeUI ui_;
  CFakeImportSummary summary_;
};

const std::string kItemHeading = "\"Item Location\",\"Name\",\"Starting Address\",\"Conversion\"\r\n";
const std::string kPlc = "\"\\\\Address Space\\Line\\Plc\"";

TEST_F(ImportTest, FailuresLeaveResultsAndExactlyTheirRecordsInTheErrorFile) {
  ASSERT_NE(PortAndDevice(), nullptr);
  ui_.options.UpdateExistingItems = FALSE;
  ui_.options.InsertMissingParentItems = FALSE;
  ui_.options.InsertInvalidRecords = TRUE;
  ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",dup,1,\r\n"));
  const std::string name51(51, 'n');
  ASSERT_TRUE(Import(203, kItemHeading +                                       //
                              kPlc + ",good1,5,\r\n" +                         // 1
                              kPlc + ",badconv,1,NoSuch\r\n" +                 // 2
                              kPlc + ",badnum,abc,\r\n" +                      // 3
                              kPlc + "," + name51 + ",1,\r\n" +                // 4
                              "\"\\\\Address Space\\Nope\\Plc\",lost,1,\r\n" +  // 5
                              kPlc + ",DUP,2,\r\n" +                           // 6
                              "Address Space\\Line\\Plc,good2,7,\r\n"));       // 7
  EXPECT_EQ(Items(), "dup;good1;good2;");
  EXPECT_EQ(Rows("SELECT StartingAddress FROM DataItemsRoot WHERE Name = 'dup'"), "1;");
  ASSERT_EQ(summary_.lines.size(), 7u);
  EXPECT_EQ(summary_.lines[0], "1 good1 2/0");
  EXPECT_EQ(summary_.lines[1], "2 badconv 1/1 Can't convert value from field 'Conversion'.");
  EXPECT_EQ(summary_.lines[2], "3 badnum 1/1 Can't convert value from field 'Starting Address'.");
  EXPECT_EQ(summary_.lines[3].substr(0, 57), "4 " + name51 + " 1/1");
  EXPECT_GT(summary_.lines[3].size(), 58u) << "the document's error text";
  EXPECT_EQ(summary_.lines[4], "5 lost 1/4");  // the reason's own text says it all
  EXPECT_EQ(summary_.lines[5], "6 DUP 1/2");
  EXPECT_EQ(summary_.lines[6], "7 good2 2/0");
  EXPECT_EQ(summary_.file, ui_.answer);
  EXPECT_EQ(summary_.errorFile, ui_.options.ErrorFileName);
  // A question after each failure; none for the rejection of an existing object.
  EXPECT_EQ(services_.yesToAll.size(), 4u);
  EXPECT_EQ(services_.yesToAll[0], "50052|50311");
  const std::vector<std::string> lines = ErrorFileLines();
  ASSERT_EQ(lines.size(), 5u) << ReadBytes(ui_.options.ErrorFileName);
  EXPECT_EQ(lines[0].rfind("\"Item Location\",\"Name\",\"Simulate\",", 0), 0u) << lines[0];
  const char* names[] = {"badconv", "badnum", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "lost"};
  for (int i = 0; i < 4; ++i) EXPECT_NE(lines[i + 1].find(std::string(",\"") + names[i] + "\","), std::string::npos) << lines[i + 1];
  EXPECT_NE(services_.Shown().find("Can't import record from line 2. Can't convert value from field 'Conversion'."),
            std::string::npos)
      << services_.Shown();
  EXPECT_NE(services_.Shown().find("Can't import record from line 5. Location path doesn't exists."), std::string::npos)
      << services_.Shown();
}


TEST_F(ImportTest, YesToAllSilencesNoStopsAndTheLastRecordAsksNothing) {
  ASSERT_NE(PortAndDevice(), nullptr);
  struct Case {
    std::deque<int> answers;
    size_t questions;
    size_t errorBoxes;
    bool goodImported;
    size_t results;
  };
  const Case cases[] = {
      {{}, 2, 3, true, 4},       // Yes each time; no question after the last record
      {{4}, 1, 1, true, 4},      // Yes to All: no more questions, no more error boxes
      {{IDNO}, 1, 1, false, 1},  // No: the import stops, the summary comes
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string good = "good" + std::to_string(++run);
    services_.yesToAllAnswers = c.answers;
    const int shown = summary_.shown;
    ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",a,abc,\r\n" + kPlc + ",b,x,\r\n" + kPlc + "," + good + ",3,\r\n" +
                                kPlc + ",d,y,\r\n"));
    EXPECT_EQ(services_.yesToAll.size(), c.questions) << run;
    EXPECT_EQ(services_.boxes.size(), c.errorBoxes) << services_.Shown();
    EXPECT_EQ(Rows("SELECT count(*) FROM DataItemsRoot WHERE Name = '" + good + "'"), c.goodImported ? "1;" : "0;");
    EXPECT_EQ(summary_.shown, shown + 1);
    EXPECT_EQ(summary_.lines.size(), c.results) << run;
  }
  EXPECT_EQ(Items(), "good1;good2;");
}

TEST_F(ImportTest, TheImportFileIsRefusedAsErrorFile) {
  ASSERT_NE(PortAndDevice(), nullptr);
  ui_.options.InsertInvalidRecords = TRUE;
  ui_.options.ErrorFileName = folder_.File("link.csv");
  const std::string file = kItemHeading + kPlc + ",a,abc,\r\n" + kPlc + ",b,1,\r\n";
  WriteBytes(ui_.answer, file);
  ASSERT_EQ(::link(ui_.answer.c_str(), ui_.options.ErrorFileName.c_str()), 0);
  services_.boxes.clear();
  EXPECT_FALSE(GetConfigurationExchange()->ImportTable(document_, 203));
  EXPECT_EQ(services_.Shown(), "Can't create or open error log file:\n'" + ui_.options.ErrorFileName +
                                   "' is the file being imported.");
  EXPECT_EQ(ReadBytes(ui_.answer), file);
  EXPECT_EQ(Items(), "");
  EXPECT_EQ(summary_.shown, 0);
}

TEST_F(ImportTest, HostileFilesEndWithTheirRecordReportedOrAClearErrorAndWriteNothingInvalid) {
  ASSERT_NE(PortAndDevice(), nullptr);
  // A record that ends the import is reported and has its result, as the last the summary counts.
  std::string many = kItemHeading;
  for (int i = 1; i <= 10000; ++i) many += kPlc + "," + (i == 3 ? "\"" : "") + "m" + std::to_string(i) + ",1,\r\n";
  const std::string invalid = "File '" + ui_.answer + "' has invalid structure. ";
  std::string millionFields = "\"Item Location\",\"Name\"";
  for (int i = 0; i < 1000000; ++i) millionFields += ",x";
  struct Case {
    const char* what;
    std::string bytes;
    BOOL result;
    std::string items;
    std::vector<std::string> results;  // empty: no summary
    std::string shown;
  };
  const Case cases[] = {
      {"unclosed quote in record 3 of 10,000", many, TRUE, "m1;m2;", {"1 m1 2/0", "2 m2 2/0", "3  1/1 " + invalid},
       "Can't import record from line 3. " + invalid},
      {"unclosed quote in the last record", kItemHeading + kPlc + ",u1,1,\r\n" + kPlc + ",\"u2,1,\r\n", TRUE, "u1;",
       {"1 u1 2/0", "2  1/1 " + invalid}, "Can't import record from line 2. " + invalid},
      {"a record that cannot be split", kItemHeading + kPlc + ",s1,1,\r\n" + kPlc + ",\"s2\"x,1,\r\n" + kPlc + ",s3,1,\r\n",
       TRUE, "s1;", {"1 s1 2/0", "2  1/1 " + invalid}, "Can't import record from line 2. " + invalid},
      {"heading of a million fields", millionFields + "\r\n" + kPlc + ",h1,1\r\n", FALSE, "", {},
       "Can't import data:\n" + invalid},
      {"empty file", "", FALSE, "", {}, "Can't import data:\nCan't read header data from file '" + ui_.answer + "'."},
      {"all-objects file", "#Ports\r\n\"Item Location\",\"Name\"\r\n\"\\\\Address Space\",P\r\n", FALSE, "", {},
       "Can't import data:\n" + invalid},
      {"all-objects file with its section line", "#Ports;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\",P\r\n",
       FALSE, "", {}, "Can't import data:\n" + invalid},
      {"invalid UTF-8, read as Windows-1252", "\"Item Location\",\"Name\",\"Description\"\r\n" + kPlc + ",w1,\xFF\xFE\r\n",
       TRUE, "w1;", {"1 w1 2/0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    summary_.lines.clear();
    const int shown = summary_.shown;
    const std::string before = Everything();
    EXPECT_EQ(Import(203, c.bytes), c.result);
    EXPECT_EQ(Items(), c.items);
    EXPECT_EQ(summary_.lines, c.results);
    EXPECT_EQ(summary_.shown, shown + (c.results.empty() ? 0 : 1));
    EXPECT_EQ(services_.Shown(), c.shown);
    if (c.items.empty()) {
      EXPECT_EQ(Everything(), before);
    }
    for (const std::string name : {"m1", "m2", "u1", "s1"})
      if (CTagItem* item = document_.FindItemByLocationPath("\\\\Address Space\\Line\\Plc\\" + name, "DataItemsRoot"))
        document_.DeleteItem(item, nullptr, TRUE);
  }
  EXPECT_EQ(Rows("SELECT Description FROM DataItemsRoot WHERE Name = 'w1'"), "\xC3\xBF\xC3\xBE;");
  // A record over 1 MiB ends the import, reported, having read no further.
  const std::string path = ui_.answer;
  WriteBytes(path, kItemHeading + kPlc + ",big1,1,\r\n" + kPlc + ",");
  ASSERT_EQ(::truncate(path.c_str(), 1LL << 30), 0);
  services_.boxes.clear();
  EXPECT_TRUE(GetConfigurationExchange()->ImportTable(document_, 203));
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 big1 2/0", "2  1/1 " + invalid}));
  EXPECT_EQ(summary_.notes, (std::vector<std::string>{"The import stopped at line 2."}));
  EXPECT_EQ(services_.Shown(), "Can't import record from line 2. " + invalid);
}

// A record that cannot be read or split ends the import: it has its result, with its line and why,
// whether or not errors are shown, and the summary says that the import stopped there. A value
// that does not convert ends nothing: its record is rejected and the import goes on.
TEST_F(ImportTest, TheRecordThatEndsTheImportHasItsResultAndTheSummarySaysItStoppedThere) {
  CTagLevel* plc = PortAndDevice();
  ASSERT_NE(plc, nullptr);
  const std::string invalid = "File '" + ui_.answer + "' has invalid structure. ";
  const std::string convert = "Can't convert value from field 'Starting Address'.";
  const std::vector<std::string> stopped = {"The import stopped at line 2."};
  struct Case {
    const char* what;
    std::string second;  // of three records
    std::string items;
    std::vector<std::string> results;
    std::vector<std::string> notes;
    std::string shown;  // with errors displayed
  };
  const Case cases[] = {
      {"a quote that never closes", kPlc + ",\"b,2,\r\n", "a;", {"1 a 2/0", "2  1/1 " + invalid}, stopped,
       "Can't import record from line 2. " + invalid},
      {"text after a closing quote", kPlc + ",\"b\"x,2,\r\n", "a;", {"1 a 2/0", "2  1/1 " + invalid}, stopped,
       "Can't import record from line 2. " + invalid},
      {"a letter in the starting address", kPlc + ",b,1x,\r\n", "a;c;", {"1 a 2/0", "2 b 1/1 " + convert, "3 c 2/0"},
       {}, "Can't import record from line 2. " + convert},
  };
  for (const BOOL display : {FALSE, TRUE}) {
    ui_.options.DisplayErrors = display;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (display ? ", errors displayed" : ""));
      ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",a,1,\r\n" + c.second + kPlc + ",c,3,\r\n"));
      EXPECT_EQ(Items(), c.items);
      EXPECT_EQ(summary_.lines, c.results);
      EXPECT_EQ(summary_.notes, c.notes);
      EXPECT_EQ(services_.Shown(), display ? c.shown : "");
      const std::vector<CTagItem*> items(plc->GetChildItems().begin(), plc->GetChildItems().end());
      for (CTagItem* item : items) document_.DeleteItem(item, nullptr, TRUE);
    }
  }
}

// A heading that names no column of the kind is ignored for every record: the summary names it.
TEST_F(ImportTest, TheSummaryNamesTheHeadingsItIgnored) {
  ASSERT_NE(PortAndDevice(), nullptr);
  ASSERT_TRUE(Import(203, "\"Item Location\",\"Name\",\"Adress\",\"Starting Address\",Colour,,\r\n" + kPlc +
                              ",a,9,1,red,,\r\n"));
  EXPECT_EQ(Rows("SELECT Name, StartingAddress FROM DataItemsRoot"), "a|1;");
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 a 2/0"}));
  EXPECT_EQ(summary_.notes, (std::vector<std::string>{"These headings name no column of Data Item; their columns "
                                                      "were not imported: \"Adress\", \"Colour\""}));
}

// The error file's rows wait in its buffer until it is closed: on a disk that takes no more, the
// close fails, and that is said as the error file's other failures are.
TEST_F(ImportTest, AnErrorFileThatCannotBeWrittenToItsEndIsSaid) {
  ASSERT_NE(PortAndDevice(), nullptr);
  ui_.options.InsertMissingParentItems = FALSE;
  ui_.options.InsertInvalidRecords = TRUE;
  // From the second record's error box on, the error file may grow no further (it holds its
  // heading); the limit is lifted at the next box. Records that write no row keep the database
  // out of the way.
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  size_t box = 0;
  services_.onBox = [&] {
    if (++box == 2) {
      const rlimit limited{std::filesystem::file_size(ui_.options.ErrorFileName), unlimited.rlim_max};
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    } else {
      setrlimit(RLIMIT_FSIZE, &unlimited);
    }
  };
  const std::string lost = "\"\\\\Address Space\\Nope\",";
  EXPECT_TRUE(Import(203, kItemHeading + lost + "a,1,\r\n" + lost + "b,2,\r\n"));
  setrlimit(RLIMIT_FSIZE, &unlimited);
  std::signal(SIGXFSZ, ignored);
  ASSERT_EQ(services_.boxes.size(), 3u) << services_.Shown();
  EXPECT_EQ(services_.boxes[2].text,
            "Can't write error log file: \n'" + ui_.options.ErrorFileName + "': " + std::strerror(EFBIG));
  EXPECT_EQ(services_.boxes[2].type, UINT{MB_OK | MB_ICONERROR});
  EXPECT_EQ(summary_.lines.size(), 2u);
}

// A record that updates an object another configurator has deleted is rejected for the error that
// names the object; the other records are imported, and after the import the tree is reloaded.
TEST_F(ImportTest, AnUpdateOfAnObjectAnotherConfiguratorDeletedIsAnErrorNamingIt) {
  CTagLevel* plc = PortAndDevice();
  ASSERT_NE(plc, nullptr);
  ASSERT_NE(Add(plc, 203, {{"Name", CComVariant(L"i1")}}), nullptr);
  const std::string location = "\\\\Address Space\\Line\\Plc\\i1";
  ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(path_, location, "DataItemsRoot"));
  const std::string gone = "Can't update Data Item '" + location +
                           "'.\r\nIts row is no longer in the database: another program has deleted it.\r\n";
  ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",i1,5,\r\n" + kPlc + ",i2,6,\r\n"));
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 i1 1/1 " + gone, "2 i2 2/0"}));
  EXPECT_EQ(Rows("SELECT Name, StartingAddress FROM DataItemsRoot"), "i2|6;");
  ASSERT_EQ(services_.errors.size(), 1u);
  EXPECT_EQ(services_.errors[0].message, gone);
  EXPECT_TRUE(document_.ReloadIfRowsGone());
  EXPECT_EQ(document_.FindItemByLocationPath(location, "DataItemsRoot"), nullptr);
  EXPECT_NE(document_.FindItemByLocationPath("\\\\Address Space\\Line\\Plc\\i2", "DataItemsRoot"), nullptr);
}

// A record below a folder another configurator has deleted, which the tree still shows: rejected for
// the error that names it and why, and written to the error file; after the import the tree is
// reloaded without the folder.
TEST_F(ImportTest, ARecordBelowAFolderAnotherConfiguratorDeletedIsRejectedSayingWhy) {
  CTagLevel* plc = PortAndDevice();
  ASSERT_NE(plc, nullptr);
  ASSERT_NE(AddLevel(plc, 40502, {{"Name", CComVariant(L"F")}}), nullptr);
  const std::string folder = "\\\\Address Space\\Line\\Plc\\F";
  ASSERT_NO_FATAL_FAILURE(DeleteInOtherConfigurator(path_, folder, "Folders"));
  ui_.options.InsertInvalidRecords = TRUE;
  const std::string gone = "Can't insert Data Item '" + folder +
                           "\\i1'.\r\nIts parent is no longer in the database: another program has deleted it.\r\n";
  ASSERT_TRUE(Import(203, kItemHeading + "\"" + folder + "\",i1,5,\r\n" + kPlc + ",i2,6,\r\n"));
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 i1 1/1 " + gone, "2 i2 2/0"}));
  EXPECT_EQ(Items(), "i2;");
  const std::string errors = ReadBytes(ui_.options.ErrorFileName);
  EXPECT_NE(errors.find("\r\n\"" + folder + "\",\"i1\","), std::string::npos) << errors;
  EXPECT_EQ(errors.find("i2"), std::string::npos) << errors;
  EXPECT_TRUE(document_.ReloadIfRowsGone());
  EXPECT_EQ(document_.FindItemByLocationPath(folder, "Folders"), nullptr);
}

TEST_F(ImportTest, BadBytesAreReportedByRecordAndNothingElseChanges) {
  CTagLevel* plc = PortAndDevice();
  ASSERT_NE(plc, nullptr);
  ui_.options.DisplayErrors = FALSE;
  ui_.options.InsertInvalidRecords = TRUE;
  const std::string heading = "\"Item Location\",\"Name\",\"Starting Address\",\"Description\"\r\n";
  const std::string first = kPlc + ",\"z1\",1,\"Z\xC3\xA4hler \xC2\xB0" "C\"\r\n";
  const std::string kept = "z1|Z\xC3\xA4hler \xC2\xB0" "C;";  // the first record as stored
  const auto bad = [](const char* byte, int column) {
    return std::string("Byte 0x") + byte + " in column " + std::to_string(column) + " cannot be part of a text.";
  };
  struct Case {
    const char* what;
    std::string second;  // the second and last record
    std::string stored;  // Name|Description of every item
    std::string result;  // of the second record, without its name
  };
  const Case cases[] = {
      {"NUL in a quoted text", kPlc + ",\"b2\",2,\"a" + std::string(1, '\0') + "b\"\r\n", kept, "1/1 " + bad("00", 4)},
      {"another control, unquoted", kPlc + ",b2\x01,2,x\r\n", kept, "1/1 " + bad("01", 2)},
      {"escape in the location", "\"\\\\Address Space\\Line\x1B\\Plc\",\"b2\",2,x\r\n", kept, "1/1 " + bad("1B", 1)},
      {"Tab, CR and LF in a quoted text", kPlc + ",\"b2\",2,\"a\tb\r\nc\"\r\n",
       "b2|a\tb\nc;" + kept, "2/0"},
      {"one invalid byte before a closing quote", kPlc + ",\"b2\",2,\"x\xC3\"\r\n", kept, "1/1 " + bad("C3", 4)},
      {"a sequence cut by the end of the file", kPlc + ",\"b2\",2,\xE2\x82", kept, "1/1 " + bad("E2", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    summary_.lines.clear();
    ASSERT_TRUE(Import(203, heading + first + c.second));
    EXPECT_EQ(Rows("SELECT Name, Description FROM DataItemsRoot ORDER BY Name"), c.stored);
    ASSERT_EQ(summary_.lines.size(), 2u);
    EXPECT_EQ(summary_.lines[0], "1 z1 2/0");
    EXPECT_EQ(summary_.lines[1].substr(0, 2), "2 ");
    EXPECT_EQ(summary_.lines[1].substr(summary_.lines[1].size() - c.result.size()), c.result) << summary_.lines[1];
    // A rejected record goes into the error file byte for byte.
    if (c.result != "2/0") {
      const std::string record = c.second.substr(0, c.second.find("\r\n"));
      EXPECT_NE(ReadBytes(ui_.options.ErrorFileName).find(record), std::string::npos);
    }
    const std::vector<CTagItem*> items(plc->GetChildItems().begin(), plc->GetChildItems().end());
    for (CTagItem* item : items) document_.DeleteItem(item, nullptr, TRUE);
  }
  // A file of the older program, Windows-1252 throughout, reads as such.
  summary_.lines.clear();
  ASSERT_TRUE(Import(203, heading + kPlc + ",\"z1\",1,\"Z\xE4hler \xB0" "C\"\r\n"));
  EXPECT_EQ(Rows("SELECT Name, Description FROM DataItemsRoot"), kept);
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 z1 2/0"}));
}

TEST_F(ImportTest, FilesAsSpreadsheetsSaveThem) {
  // Byte-order mark, every field quoted but a heading with a trailing blank, rows padded with
  // delimiters, an empty line saved as delimiters, a location without its leading separators.
  ASSERT_TRUE(Import(200, "\xEF\xBB\xBF\"Item Location\",\"Name\",\"Baud Rate\",Outx ,\"File Name\",,\r\n"
                          "\"\\\\Address Space\",\"P1\",\"19200\",\"1\",\"/dev/ttyUSB0\",,\r\n"
                          ",,,,,,\r\n"
                          "\"Address Space\",\"P2\",\"4800\",\"0\",\"\",,\r\n"));
  EXPECT_EQ(Rows("SELECT Name, BaudRate, OutxCtsFlow, FileName FROM Ports ORDER BY Name"),
            "P1|19200|-1|/dev/ttyUSB0;P2|4800|0|NULL;");
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 P1 2/0", "3 P2 2/0"}));
  // Windows-1252 with ';', LF in a cell, a missing device made on the way.
  ui_.options.DelimiterType = 2;
  ui_.options.Delimiter = ";";
  ui_.options.ExcelCompatibleLineBreaks = TRUE;
  ASSERT_TRUE(Import(203, "\"Item Location\";\"Name\";\"EU Units\";\"Description\"\r\n"
                          "\"\\\\Address Space\\P1\\D1\";\"i1\";\"\xB0" "C\";\"two\nlines\";;\r\n"));
  EXPECT_EQ(Rows("SELECT Name FROM Devices"), "D1;");
  EXPECT_EQ(Rows("SELECT Name, EUUnits, Description FROM DataItemsRoot"), "i1|\xC2\xB0" "C|two\r\nlines;");
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 i1 2/0"}));
  EXPECT_EQ(services_.Shown(), "");
}

TEST_F(ImportTest, ParentsInFoldersAtEveryDepthAreFoundWithoutMakingAny) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  CTagLevel* deep = AddLevel(AddLevel(AddLevel(device, 40502, {{"Name", CComVariant(L"F1")}}), 40502,
                                      {{"Name", CComVariant(L"G")}}),
                             40502, {{"Name", CComVariant(L"H_2")}});
  ASSERT_NE(deep, nullptr);
  ui_.options.InsertMissingParentItems = FALSE;
  ui_.options.InsertInvalidRecords = TRUE;
  ASSERT_TRUE(Import(203, kItemHeading + "\"\\\\Address Space\\Line\\Plc\\F1\\G\\H_2\",deep,1,\r\n" + "Address Space\\Line\\Plc\\F1\\G,mid,2,\r\n"
                              + "\"\\\\Address Space\\Line\\Plc\\f1\\g\\h_2\",DEEP,3,\r\n"));
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 deep 2/0", "2 mid 2/0", "3 DEEP 3/0"}));  // names in any case
  EXPECT_EQ(Rows("SELECT Name, StartingAddress FROM DataItems ORDER BY Name"), "DEEP|3;mid|2;");
  ASSERT_TRUE(Import(40502, "\"Item Location\",\"Name\"\r\n\"\\\\Address Space\\Line\\Plc\\F1\\G\\H_2\",I\r\n"));
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 I 2/0"}));
  // No failure: no error file.
  EXPECT_FALSE(std::filesystem::exists(ui_.options.ErrorFileName));
}

TEST_F(ImportTest, ReadOnlyDatabaseIsRefused) {
  ASSERT_NE(PortAndDevice(), nullptr);
  chmod(path_.c_str(), 0444);
  database_.answers = {IDYES};  // open it for reading only
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << database_.BoxTexts();
  EXPECT_FALSE(Import(203, kItemHeading + kPlc + ",a,1,\r\n"));
  EXPECT_EQ(services_.Shown(), "Configuration database is connected in READ ONLY mode.");
  EXPECT_TRUE(ui_.requests.empty());
  EXPECT_EQ(Items(), "");
}

TEST_F(ImportTest, TemplateFoldersTakeOnlyTheColumnsTheyHave) {
  CTagLevel* simple = SimpleTemplates();
  ASSERT_NE(simple, nullptr);
  const std::string location = document_.GetItemLocationPath(simple);
  // The template cells are filled, as a spreadsheet user may do; the template folder has no such columns.
  ASSERT_TRUE(Import(40502, "\"Item Location\",\"Name\",\"Simulate\",\"Use Simple Template\",\"Starting Address Base\"\r\n"
                            + CsvQuote(location, '"', FALSE) + ",T,1,Yes,7\r\n" + CsvQuote(location + "\\T", '"', FALSE) +
                            ",U,0,Yes,7\r\n"));
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 T 2/0", "2 U 2/0"}));
  EXPECT_EQ(services_.Shown(), "");
  CTagLevel* t = document_.FindChildLevel(simple, "T", simple->GetChildLevels().front()->GetTable()->TableName);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Raw(t, "Simulate"), "true");
}

TEST_F(ImportTest, CancelledProgressStopsWithTheSummaryAndKeepsWhatWasSaved) {
  ASSERT_NE(PortAndDevice(), nullptr);
  services_.progress.cancelAtLine = 2;
  ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",a,1,\r\n" + kPlc + ",b,2,\r\n" + kPlc + ",c,3,\r\n"));
  EXPECT_EQ(Items(), "a;");
  EXPECT_EQ(summary_.lines, (std::vector<std::string>{"1 a 2/0", "2 b 1/0"}));
  ASSERT_EQ(services_.progress.starts.size(), 1u);
  EXPECT_EQ(services_.progress.starts[0].kind, 5);
  EXPECT_EQ(services_.progress.starts[0].total, 3u);
  EXPECT_EQ(services_.progress.lines[0], "From: 'in.csv'\nTo: '\\\\Address Space\\Line\\Plc\\a'");
  EXPECT_GE(services_.progress.closes, 1);
  EXPECT_TRUE(services_.yesToAll.empty());
}

// A record repeating a column's text takes what the text became the first time; a text that does
// not convert fails its record alone, and the same text after it converts again.
TEST_F(ImportTest, RepeatedTextsConvertAsTheFirstTimeAndAFailureStaysItsRecords) {
  ASSERT_NE(PortAndDevice(), nullptr);
  ui_.options.DisplayErrors = FALSE;
  ASSERT_TRUE(Import(203, "\"Item Location\",\"Name\",\"Starting Address\",\"Simulate\"\r\n" +  //
                              kPlc + ",a,5,Yes\r\n" + kPlc + ",b,5,Yes\r\n" + kPlc + ",c,x,Yes\r\n" +  //
                              kPlc + ",d,5,maybe\r\n" + kPlc + ",e,5,Yes\r\n" + kPlc + ",f,6,No\r\n"));
  EXPECT_EQ(Rows("SELECT Name, StartingAddress, Simulate FROM DataItemsRoot ORDER BY Name"),
            "a|5|-1;b|5|-1;e|5|-1;f|6|0;");
  ASSERT_EQ(summary_.lines.size(), 6u);
  EXPECT_EQ(summary_.lines[2], "3 c 1/1 Can't convert value from field 'Starting Address'.");
  EXPECT_EQ(summary_.lines[3], "4 d 1/1 Can't convert value from field 'Simulate'.");
}

// The IDs of an import's new rows are reserved in blocks inside its transaction: the counter stands
// past every row, also after a cancel, and an ID reserved but left over is no other writer's.
TEST_F(ImportTest, IDsReservedAheadStayAheadOfTheRowsAndAreNoOtherWritersIDs) {
  ASSERT_NE(PortAndDevice(), nullptr);
  const auto number = [&](const std::string& sql) { return std::stol(Rows(sql)); };
  const auto counterIsAhead = [&] {
    EXPECT_GT(number("SELECT ID FROM IDSequences WHERE SeqName = 'DataItemsRoot'"),
              number("SELECT MAX(ID) FROM DataItemsRoot"));
  };
  ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",old1,1,\r\n" + kPlc + ",old2,1,\r\n"));
  counterIsAhead();
  // Two records update and two insert: IDs were reserved for records that made none.
  ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",old1,2,\r\n" + kPlc + ",new1,1,\r\n" + kPlc + ",old2,2,\r\n" +
                              kPlc + ",new2,1,\r\n"));
  counterIsAhead();
  // Another writer takes its ID from the counter as the allocator does.
  CDataSource source;
  CSession session;
  ASSERT_EQ(OpenTestSession(path_, source, session), S_OK);
  const LONG theirs = COPCIDs(session).GetNewID("DataItemsRoot").lVal;
  ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",new3,1,\r\n"));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItemsRoot WHERE ID = " + std::to_string(theirs)), "0;");
  EXPECT_EQ(Rows("SELECT COUNT(DISTINCT ID) FROM DataItemsRoot"), "5;");
  services_.progress = SProgressLog{};
  services_.progress.cancelAtLine = 2;
  ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",new4,1,\r\n" + kPlc + ",new5,1,\r\n" + kPlc + ",new6,1,\r\n"));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM DataItemsRoot"), "6;");
  counterIsAhead();
  EXPECT_LT(number("SELECT ID FROM IDSequences WHERE SeqName = 'DataItemsRoot'"),
            number("SELECT MAX(ID) FROM DataItemsRoot") + 1 + COPCDocument::kIDBlock);
}

// Another program reads the database past the wait while the import commits: nothing of it is
// stored, the user is told why, and neither the summary nor the tree shows a record as imported.
TEST_F(ImportTest, AnImportWhoseCommitFailsIsSaidAndReportedUndone) {
  CTagLevel* device = PortAndDevice();
  ASSERT_NE(device, nullptr);
  const std::string plc = document_.GetItemLocationPath(device);
  std::string records;
  for (int i = 1; i <= 5; ++i) records += kPlc + ",I" + std::to_string(i) + "," + std::to_string(i) + ",\r\n";
  {
    CHeldReader reader(path_);
    ASSERT_TRUE(Import(203, kItemHeading + records));
  }
  EXPECT_EQ(Items(), "");
  const std::string undone = "The changes could not be stored in the configuration database";
  ASSERT_EQ(services_.boxes.size(), 1u) << services_.Shown();
  EXPECT_EQ(services_.boxes[0].text.rfind(undone, 0), 0u) << services_.boxes[0].text;
  ASSERT_EQ(summary_.lines.size(), 5u);
  for (int i = 1; i <= 5; ++i) {
    const std::string line = std::to_string(i) + " I" + std::to_string(i) + " 1/1 " + undone;
    EXPECT_EQ(summary_.lines[i - 1].rfind(line, 0), 0u) << summary_.lines[i - 1];
  }
  auto* shown = dynamic_cast<CTagLevel*>(document_.FindItemByLocationPath(plc, "Devices"));
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(document_.LoadSubItems(shown));
  EXPECT_TRUE(shown->GetChildItems().empty());
}


// The error file is what the user imports again: after a failed commit it holds every record that
// is not stored, those the commit undid among those refused while importing, in file order, and no
// record of an object left alone.
TEST_F(ImportTest, AfterAFailedCommitTheErrorFileHoldsEveryRecordNotStoredInFileOrder) {
  CTagLevel* plc = PortAndDevice();
  ASSERT_NE(plc, nullptr);
  ASSERT_NE(Add(plc, 203, {{"Name", CComVariant(L"dup")}}), nullptr);
  ui_.options.UpdateExistingItems = FALSE;
  ui_.options.DisplayErrors = FALSE;
  ui_.options.InsertInvalidRecords = TRUE;
  const std::string badByte = kPlc + ",b\x01,2,";
  {
    CHeldReader reader(path_);
    ASSERT_TRUE(Import(203, kItemHeading + kPlc + ",I1,1,\r\n" + kPlc + ",I2,x,\r\n" + badByte + "\r\n" + kPlc +
                                ",dup,3,\r\n" + kPlc + ",I3,4,\r\n"));
  }
  EXPECT_EQ(Items(), "dup;");
  ASSERT_EQ(summary_.lines.size(), 5u);
  EXPECT_EQ(summary_.lines[3], "4 dup 1/2");
  const std::vector<std::string> lines = ErrorFileLines();
  ASSERT_EQ(lines.size(), 5u) << ReadBytes(ui_.options.ErrorFileName);
  EXPECT_EQ(lines[0].rfind("\"Item Location\",\"Name\",", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind(kPlc + ",\"I1\",", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind(kPlc + ",\"I2\",", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], badByte);
  EXPECT_EQ(lines[4].rfind(kPlc + ",\"I3\",", 0), 0u) << lines[4];
}

}  // namespace
}  // namespace quarnel::test
