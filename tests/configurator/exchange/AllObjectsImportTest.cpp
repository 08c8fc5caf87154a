// The all-objects CSV file read back through the document's command: a whole configuration into a
// new database under every delimiter, sections in any order, the temporary section files, and
// files that cannot be imported.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "configurator/exchange/OPCCsvFileEx.h"
#include "tests/configurator/exchange/CsvImportFixture.h"

namespace quarnel::test {
namespace {

// The import, which also lists the temporary folder while the summary is up, and can fail there.
class CWatchedImport : public COPCCsvFileEx {
 public:
  // The folder must be the one TMPDIR names during the import, because the listing in
  // ShowImportSummary is taken from there.
  explicit CWatchedImport(std::string folder) : COPCCsvFileEx(0), folder_(std::move(folder)) {}
  // The base class runs first, so the summary is recorded as usual. The folder is then listed at
  // the one moment when the section files should still exist, and modes ends up with one entry per
  // file found.
  void ShowImportSummary(const CCSVInfoList& results, const std::string& path) override {
    COPCCsvFileEx::ShowImportSummary(results, path);
    // Without this, a second import through the same object would add its files to those of the
    // first, and the size checks on modes would count both.
    modes.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      struct stat status{};
      ::stat(entry.path().c_str(), &status);
      // The mask drops the file type and keeps the permission bits, so a regular file with st_mode
      // 0100600 is stored as 0600.
      modes.push_back(status.st_mode & 07777);
    }
    // The throw comes last, after the summary is recorded and the folder listed, so the exception
    // leaves through ImportAll while the section files are on disk.
    if (failInSummary) throw std::runtime_error("summary");
  }
  std::vector<unsigned> modes;  // of the files there, as the summary came
  bool failInSummary = false;

 private:
  std::string folder_;
};

// The file as a spreadsheet saves it: read into cells at the delimiter, every row padded with
// empty cells to the widest, every cell quoted.
void RewriteAsSpreadsheet(const std::string& path, char delimiter) {
  // The whole file is held in memory because the width of the widest row is known only after the
  // last record, and because the same path is written again afterwards.
  std::vector<std::vector<std::string>> rows;
  {
    // The inner block ends the life of the reading object before the same path is created anew for
    // writing.
    CStdioFileEx file;
    file.Open(path, CStdioFileEx::modeRead);
    std::string record;
    while (CsvReadRecord(file, record)) {
      std::vector<std::string>& cells = rows.emplace_back();
      std::string cell;
      // The extraction takes each cell off the front of record, so the loop ends when nothing is
      // left. It runs at least once, which keeps an empty record as a row of its own.
      do {
        // A failed ASSERT leaves only this helper, not the calling test. The file then stays as it
        // was exported, and the caller notices by looking for a quoted section line.
        ASSERT_TRUE(CsvExtractField(cell, record, delimiter, '"', FALSE)) << record;
        cells.push_back(cell);
      } while (!record.empty());
    }
  }
  // The width is taken over all sections together, so the one-cell line of a section is padded as
  // far as the widest table.
  size_t width = 0;
  for (const auto& cells : rows) width = std::max(width, cells.size());
  CStdioFileEx file;
  file.Open(path, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite);
  for (auto& cells : rows) {
    // The width is the maximum, so this only adds empty cells and never cuts any.
    cells.resize(width);
    std::string text;
    // A quoted cell is at least two quotes long, so text is empty only before the first cell and a
    // leading empty cell still gets its delimiter. The cells "#Ports;" and "" at a tab become
    // "#Ports;", a tab and "".
    for (const std::string& cell : cells) text += (text.empty() ? "" : std::string(1, delimiter)) + CsvQuote(cell, '"', FALSE);
    file.WriteString(text + "\n");
  }
}

// Each test gets a temporary folder of its own through TMPDIR, so files left behind by an import
// can be counted without other programs' files getting in the way. The import reads the path in
// ui_.answer, and its outcome is checked in three places: the database, the message boxes and the
// summary.
class AllObjectsImportTest : public CsvConfigurationFixture {
 protected:
  void SetUp() override {
    CsvConfigurationFixture::SetUp();
    ui_.answer = folder_.File("all.csv");
    ui_.options.DelimiterType = 1;
    temporary_ = folder_.File("tmp");
    std::filesystem::create_directory(temporary_);
    const char* saved = std::getenv("TMPDIR");
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. An unset variable is kept apart from an empty one, so that TearDown can restore
    // either.
    savedTmp_ = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    // This has to come before any import, since the section files are made in the folder that
    // TMPDIR names.
    setenv("TMPDIR", temporary_.c_str(), 1);
  }
  // The environment belongs to the whole process, so the old value is put back for the tests that
  // run afterwards, before the base class takes down its own part.
  void TearDown() override {
    if (savedTmp_)
      setenv("TMPDIR", savedTmp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    CsvConfigurationFixture::TearDown();
  }

  // Writes the bytes to the path that the file question will answer with, then imports them. The
  // boxes are cleared so that Shown() tells only of this import, while summary_ is not reset and
  // its shown count runs on.
  BOOL Import(const std::string& bytes) {
    WriteBytes(ui_.answer, bytes);
    services_.boxes.clear();
    return exchange_.ImportAll(document_, "Import configuration data");
  }
  // The files in the temporary folder (a test's own folders may be there as well).
  size_t Leftovers() const {
    size_t files = 0;
    // The bool adds 1 for a regular file and 0 for anything else, so directories do not count.
    for (const auto& entry : std::filesystem::directory_iterator(temporary_)) files += entry.is_regular_file();
    return files;
  }
  // The rows of every table the import writes.
  std::string RowCounts() {
    // Gives one text of table names and counts, so two states of the database compare with a
    // single EXPECT_EQ and a difference names its table.
    std::string counts;
    for (const char* table : {"Ports", "Devices", "Folders", "DataItemsRoot", "DataItems", "Conversions",
                              "SimulationSignals", "LimitAlarmDefinitions", "DigitalAlarmDefinitions",
                              "DeviceParameters", "Template1Folders", "Template1FoldersRoot"})
      counts += std::string(table) + ":" + Rows(std::string("SELECT count(*) FROM ") + table);
    return counts;
  }
  // The opening of the message when the file fails before any section is imported. It is built on
  // each call because tests change ui_.answer.
  std::string Prepare() const { return "Can't prepare file '" + ui_.answer + "' for import:\n"; }

  // Holds what the summary of an import was given: files, lines, locations and notes. The tests
  // read it after ImportAll returns, and shown tells whether a summary came at all.
  CFakeImportSummary summary_;
  std::string temporary_;
  // No value means that TMPDIR was not set before the test.
  std::optional<std::string> savedTmp_;
};

// Ports and devices in the file's own order, the device's section first.
const std::string kTwoSections =
    "#Devices;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\\Line\",\"Plc\"\r\n"
    "#Ports;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\",\"Line\"\r\n";

// Builds one configuration, exports it in every form, then imports each file into an empty
// database and compares snapshots. One form is imported twice to prove that existing objects are
// updated, and two files are imported again after a rewrite in spreadsheet style. All of it runs
// under German number settings, where a decimal comma would show up as a changed value or a split
// cell.
TEST_F(AllObjectsImportTest, WholeConfigurationIntoANewDatabaseUnderEveryDelimiter) {
  GermanNumbers german;
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Build();
  // A template with a folder and an item of its own, and references to it from a device and a folder.
  CTagLevel* simple = SimpleTemplates();
  ASSERT_NE(simple, nullptr);
  CTagLevel* t = AddLevel(simple, 40502, {{"Name", quarnel::test::Text("T")}});
  ASSERT_NE(t, nullptr);
  ASSERT_NE(Add(t, 203, {{"Name", quarnel::test::Text("ti")}, {"StartingAddress", CComVariant(LONG{9})}}, TRUE), nullptr);
  // The reference is stored as the full name of the template, so it must be resolved again in each
  // new database, which works only if the templates are imported before their users.
  const CComVariant template_ = quarnel::test::Text(document_.GetItemFullName(simple));
  CTagLevel* device = document_.FindChildLevel(document_.FindChildLevel(AddressSpace(), "Line", "Ports"), "Plc", "Devices");
  ASSERT_NE(device, nullptr);
  // The casts give the device and the folder one common pointer type, so the same edit can be made
  // on both.
  for (CTagItem* user : {static_cast<CTagItem*>(device), static_cast<CTagItem*>(document_.FindChildLevel(device, "F1", "Folders"))}) {
    ASSERT_NE(user, nullptr);
    ASSERT_TRUE(Edit(user, {{"UseTemplateSimple", quarnel::test::Text("Yes")}, {"TemplateIDSimple", template_}}))
        << document_.GetLastErrorText();
  }
  // Taken after the last edit and before the first export, so it is the state that every file has
  // to reproduce.
  const std::map<std::string, std::string> original = Snapshot();
  // With the line break switch on, reading turns each line break in a text into CR LF, so those
  // forms cannot give back the original texts byte for byte.
  const std::map<std::string, std::string> crlf = WithCrLf(original);
  const std::vector<SForm> forms = Forms();
  std::vector<std::string> files;
  // All exports are made before the first new database is opened, because from then on the
  // document no longer holds the built configuration.
  for (const SForm& form : forms) {
    UseForm(form);
    // The size of the list before the push gives the number, so the files are all0.csv, all1.csv
    // and so on, matching the index into forms.
    files.push_back(folder_.File("all" + std::to_string(files.size()) + ".csv"));
    ui_.answer = files.back();
    ASSERT_TRUE(exchange_.ExportAll(document_, "t"));
  }
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE("form " + std::to_string(i));
    // Each form starts from a new database, so nothing from an earlier import can hide an object
    // that this file fails to bring.
    OpenNewDatabase("new" + std::to_string(i) + ".mdb");
    UseForm(forms[i]);
    ui_.answer = files[i];
    services_.boxes.clear();
    ui_.requests.clear();
    ASSERT_TRUE(exchange_.ImportAll(document_, "Import configuration data")) << services_.Shown();
    EXPECT_EQ(Snapshot(), forms[i].lineBreaks ? crlf : original) << services_.Shown();
    EXPECT_EQ(services_.Shown(), "");
    // However many sections the file holds, the user is asked for a file once.
    ASSERT_EQ(ui_.requests.size(), 1u);
    EXPECT_TRUE(ui_.requests[0].open);
    EXPECT_EQ(ui_.requests[0].title, "Import configuration data");
    EXPECT_TRUE(ui_.requests[0].missingParentsControl);
    EXPECT_EQ(summary_.file, files[i]);
    EXPECT_EQ(summary_.errorFile, "<none>");
    // One form is enough for the repeat. Its second snapshot is compared with original and not
    // with crlf, so this index must stay on a form without lineBreaks.
    if (i != 1) continue;
    // Again: every object updated, nothing added.
    const std::string counts = RowCounts();
    ASSERT_TRUE(exchange_.ImportAll(document_, "t"));
    EXPECT_EQ(RowCounts(), counts);
    EXPECT_EQ(Snapshot(), original);
    size_t updated = 0;
    // A code of 2 in a line stands for an added row and 3 for an updated one, with 0 behind it for
    // no error. No line may carry a 2 here, since every object is already in the database.
    for (const std::string& line : summary_.lines) {
      EXPECT_EQ(line.find(" 2/"), std::string::npos) << line;
      updated += line.find(" 3/0") != std::string::npos;
    }
    // Guards against a summary with few or no lines, for which the loop above would pass without
    // proving anything.
    EXPECT_GT(updated, 30u);
  }
  // Saved by a spreadsheet in Tab and ';': the same configuration.
  for (const size_t i : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE("spreadsheet, form " + std::to_string(i));
    const char delimiter = i == 0 ? '\t' : ';';
    RewriteAsSpreadsheet(files[i], delimiter);
    // At a tab the section line stays one cell, "#Ports;". At ';' its own semicolon is the
    // delimiter, so it falls apart into "#Ports" and an empty cell. The import has to know both as
    // the start of a section.
    const std::string section = i == 0 ? "\"#Ports;\"\t\"\"" : "\"#Ports\";\"\"";
    // Makes sure that the rewrite took place, since an unchanged file would pass the import below
    // just as well.
    ASSERT_NE(ReadBytes(files[i]).find("\r\n" + section), std::string::npos);
    OpenNewDatabase("sheet" + std::to_string(i) + ".mdb");
    UseForm(forms[i]);
    ui_.answer = files[i];
    services_.boxes.clear();
    ASSERT_TRUE(exchange_.ImportAll(document_, "t")) << services_.Shown();
    EXPECT_EQ(Snapshot(), original);
    EXPECT_EQ(services_.Shown(), "");
  }
  EXPECT_EQ(Leftovers(), 0u);
  QLocale::setDefault(saved);
}

TEST_F(AllObjectsImportTest, BadBytesAreReportedByTheirLineInTheCombinedFile) {
  // With the display of errors off, the three rejected rows do not stop the import, which still
  // returns TRUE.
  ui_.options.DisplayErrors = FALSE;
  // The last section holds no valid multi-byte sequence of its own: still read as the file is, UTF-8.
  ASSERT_TRUE(Import(std::string("#Ports;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\",\"Line\"\r\n") +  // 1-3
                     "#Devices;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\\Line\",\"Plc\"\r\n" +           // 4-6
                     "#Folders;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\\Line\\Plc\",\"F\"\r\n" +         // 7-9
                     "#DataItemsRoot;\r\n\"LocationPath\",\"Name\",\"Description\"\r\n" +                      // 10-11
                     "\"\\\\Address Space\\Line\\Plc\",\"a\",\"Z\xC3\xA4hler \xC2\xB0" "C\"\r\n" +                     // 12
                     "#DataItems;\r\n\"LocationPath\",\"Name\",\"Description\"\r\n" +                          // 13-14
                     "\"\\\\Address Space\\Line\\Plc\\F\",\"b\",\"x\xC3\"\r\n" +                                 // 15
                     "\"\\\\Address Space\\Line\\Plc\\F\",\"c\",\"y" + std::string(1, '\0') + "z\"\r\n" +         // 16
                     "\"\\\\Address Space\\Line\\Plc\\F\",\"d\",\"\xE9t\xE9\"\r\n" +                            // 17
                     "\"\\\\Address Space\\Line\\Plc\\F\",\"e\",\"ok\"\r\n"));                                // 18
  // The literal is split before the C because C is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(Rows("SELECT Name, Description FROM DataItemsRoot"), "a|Z\xC3\xA4hler \xC2\xB0" "C;");
  EXPECT_EQ(Rows("SELECT Name, Description FROM DataItems"), "e|ok;");
  // Only the lines of refused rows are kept, so the accepted rows a and e and the other sections
  // do not matter to the comparison.
  std::vector<std::string> rejected;
  for (const std::string& line : summary_.lines)
    if (line.find(" 1/1 ") != std::string::npos) rejected.push_back(line);
  const std::string text = " cannot be part of a text.";
  EXPECT_EQ(rejected, (std::vector<std::string>{"15 b 1/1 Byte 0xC3 in column 3" + text,
                                                "16 c 1/1 Byte 0x00 in column 3" + text,
                                                "17 d 1/1 Byte 0xE9 in column 3" + text}));
  EXPECT_EQ(Leftovers(), 0u);
}

// Each section's headings that name no column of its kind are named in the summary.
TEST_F(AllObjectsImportTest, TheSummaryNamesEachSectionsIgnoredHeadings) {
  ASSERT_TRUE(Import("#Ports;\r\n\"LocationPath\",\"Name\",\"Colour\"\r\n"
                     "\"\\\\Address Space\",\"Line\",\"red\"\r\n"
                     "#Devices;\r\n\"LocationPath\",\"Name\",\"Size\"\r\n"
                     "\"\\\\Address Space\\Line\",\"Plc\",\"big\"\r\n"));
  // The rows come in although a cell of each has no column to go to: an unknown heading costs the
  // column, not the row.
  EXPECT_EQ(Rows("SELECT Name FROM Ports UNION ALL SELECT Name FROM Devices"), "Line;Plc;");
  const std::string ignored = " their columns were not imported: ";
  // One note per section, in the order of import, with the heading as it stands in the file.
  EXPECT_EQ(summary_.notes,
            (std::vector<std::string>{"These headings name no column of Port;" + ignored + "\"Colour\"",
                                      "These headings name no column of Device;" + ignored + "\"Size\""}));
}

// The file lists items before folders, folders before devices, and the conversion used by an item
// last of all. Mixed in are an unknown table, a second section of a table and a section with a
// wrong heading. The checks cover which rows arrive, the order they were imported in and the
// record numbers reported for them.
TEST_F(AllObjectsImportTest, SectionsInAnyOrderReferencedAndParentsFirst) {
  // Without missing parents made on the way, every row needs its parent and its lookups imported before it.
  ui_.options.InsertMissingParentItems = FALSE;
  // A quoted text over two lines counts as one record, so the row of i1 is record 4 and the blank
  // one after it is 5. The heading of the signals says "Location" instead of "LocationPath", which
  // makes that section unusable.
  const std::string file = std::string("before the first section,dropped\r\n") +                        // 1
                           "#DataItems;\r\n"                                                            // 2
                           "\"LocationPath\",\"Name\",\"StartingAddress\",\"Conversion\",\"Description\"\r\n"
                           "\"\\\\Address Space\\Line\\Plc\\F1\",\"i1\",\"5\",\"c9\",\"two\nlines\"\r\n"  // 4
                           "\r\n"                                                                       // 5
                           "\"\\\\Address Space\\Line\\Plc\\F1\",\"i2\"\r\n"                            // 6: padded
                           "#Folders;\r\n\"LocationPath\",\"Name\",,\r\n"                                // 7, 8
                           "\"\\\\Address Space\\Line\\Plc\",\"F1\",\"extra\",\"cells\"\r\n"             // 9: cut
                           "#NoSuchTable;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\",\"X\"\r\n" +  // 10-12
                           kTwoSections +                                                                      // 13-18
                           "#Ports;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\",\"Again\"\r\n"  // 19-21
                           "\"#SimulationSignals;\",,\r\n\"Location\",\"Name\"\r\n\"\\\\SimulationSignals\",\"s9\"\r\n"
                           "#Conversions;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Conversions\",\"c9\"\r\n";  // 25-27
  ASSERT_TRUE(Import(file)) << services_.Shown();
  EXPECT_EQ(services_.Shown(), "");
  // "Again" stands in the second #Ports section, and only the first section of a table is
  // imported.
  EXPECT_EQ(Rows("SELECT Name FROM Ports"), "Line;");
  EXPECT_EQ(Rows("SELECT Name FROM Folders"), "F1;");
  // The short row of i2 has no cells for three of its headings, and those columns stay NULL
  // instead of failing the row.
  EXPECT_EQ(Rows("SELECT Name, StartingAddress, Description FROM DataItems ORDER BY Name"),
            "i1|5|two\nlines;i2|NULL|NULL;");
  // The column holds the ID of the conversion, not its name. The join finds a row only if c9 was
  // in the database before i1, although its section comes last in the file.
  EXPECT_EQ(Rows("SELECT count(*) FROM DataItems d JOIN Conversions c ON d.Conversion = c.ID WHERE c.Name = 'c9'"),
            "1;");
  EXPECT_EQ(Rows("SELECT count(*) FROM SimulationSignals WHERE Name = 's9'"), "0;");
  // The split's records first, then each section's rows as records of the whole file (behind an
  // empty record one less), in import order.
  EXPECT_EQ(summary_.locations,
            (std::vector<std::string>{"2 #DataItems;", "3 Header string", "5 ", "7 #Folders;", "8 Header string",
                                      "13 #Devices;", "14 Header string", "16 #Ports;", "17 Header string",
                                      "19 #Ports;", "20 Header string", "22 #SimulationSignals;",
                                      "23 Header string has an invalid structure !!!", "25 #Conversions;",
                                      "26 Header string", "27 \\\\Conversions", "18 \\\\Address Space",
                                      "15 \\\\Address Space\\Line", "9 \\\\Address Space\\Line\\Plc",
                                      "4 \\\\Address Space\\Line\\Plc\\F1", "5 \\\\Address Space\\Line\\Plc\\F1"}));
  // Only the last six lines are compared, which are those of the imported rows. Each was added
  // without error.
  EXPECT_EQ(std::vector<std::string>(summary_.lines.end() - 6, summary_.lines.end()),
            (std::vector<std::string>{"27 c9 2/0", "18 Line 2/0", "15 Plc 2/0", "9 F1 2/0", "4 i1 2/0", "5 i2 2/0"}));
  // There are two progress runs, one for splitting the file and one for importing the sections.
  // The first total, 27, is the number of records in the whole file.
  ASSERT_EQ(services_.progress.starts.size(), 2u);
  EXPECT_EQ(services_.progress.starts[0].kind, 6);
  EXPECT_EQ(services_.progress.starts[0].total, 27u);
  EXPECT_EQ(services_.progress.starts[1].kind, 5);
  EXPECT_EQ(services_.progress.starts[1].total, 7u);  // the data rows of the sections split off, the first of a table
  EXPECT_EQ(services_.progress.lines[0], "Preparing for import from the file 'all.csv'.");
}

TEST_F(AllObjectsImportTest, SectionFilesArePrivateAndGoWhateverTheEnd) {
  // The import object comes in by reference, so modes can be read after the run. The blocks below
  // share one database, and what the first one imports is still there in the later ones.
  const auto run = [&](CWatchedImport& import, const std::string& bytes) {
    WriteBytes(ui_.answer, bytes);
    services_.boxes.clear();
    return import.ImportAll(document_, "t");
  };
  {  // success: one file per section while they are imported, for the user alone
    // The file mode is checked as well as the number, because the sections hold the configuration
    // in plain text in a temporary folder.
    CWatchedImport import(temporary_);
    EXPECT_TRUE(run(import, kTwoSections));
    EXPECT_EQ(import.modes, (std::vector<unsigned>{0600, 0600}));
    EXPECT_EQ(Leftovers(), 0u);
    EXPECT_EQ(Rows("SELECT Name FROM Devices"), "Plc;");
  }
  {  // a section stopped by the answer No: the summary, then nothing left
    CWatchedImport import(temporary_);
    // The "x" under BaudRate cannot be converted, which raises the question that this answer
    // meets.
    services_.yesToAllAnswers = {IDNO};
    // The No ends everything: P2 in the same section and the whole device section are not
    // imported, so the tables still hold just the rows of the first block.
    EXPECT_FALSE(run(import, "#Ports;\r\n\"LocationPath\",\"Name\",\"BaudRate\"\r\n\"\\\\Address Space\",\"P1\",\"x\"\r\n"
                             "\"\\\\Address Space\",\"P2\",\"9600\"\r\n"
                             "#Devices;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\\Line\",\"Plc2\"\r\n"));
    // Both files were there although the import stopped in the first section, so the split is
    // complete before any row is imported.
    EXPECT_EQ(import.modes.size(), 2u);
    EXPECT_EQ(Leftovers(), 0u);
    EXPECT_EQ(Rows("SELECT Name FROM Ports"), "Line;");
    EXPECT_EQ(Rows("SELECT Name FROM Devices"), "Plc;");
  }
  {  // Yes to all holds for the sections after it; failed rows never go to an error file
    CWatchedImport import(temporary_);
    ui_.options.InsertInvalidRecords = TRUE;
    ui_.options.ErrorFileName = folder_.File("errors.csv");
    // Cleared because the size check below counts the questions of this run alone.
    services_.yesToAll.clear();
    services_.yesToAllAnswers = {4};
    EXPECT_TRUE(run(import, "#Ports;\r\n\"LocationPath\",\"Name\",\"BaudRate\"\r\n\"\\\\Address Space\",\"P3\",\"x\"\r\n"
                            "\"\\\\Address Space\",\"P4\",\"9600\"\r\n"
                            "#Devices;\r\n\"LocationPath\",\"Name\",\"Address\"\r\n\"\\\\Address Space\\Line\",\"D1\",\"y\"\r\n"
                            "\"\\\\Address Space\\Line\",\"D2\",\"2\"\r\n"));
    // P3 and D1 both fail, in different sections, yet the question comes once because its answer
    // is carried over to the devices.
    EXPECT_EQ(services_.yesToAll.size(), 1u);
    EXPECT_EQ(services_.boxes.size(), 1u) << services_.Shown();
    EXPECT_EQ(Rows("SELECT Name FROM Ports ORDER BY Name"), "Line;P4;");
    EXPECT_EQ(Rows("SELECT Name FROM Devices ORDER BY Name"), "D2;Plc;");
    // InsertInvalidRecords and a file name are both set here, which shows that importing all
    // objects leaves them unused.
    EXPECT_FALSE(std::filesystem::exists(ui_.options.ErrorFileName));
    EXPECT_EQ(Leftovers(), 0u);
  }
  {  // the split fails half way: said, no summary
    CWatchedImport import(temporary_);
    const int shown = summary_.shown;
    // Two good sections come before the quote that is never closed, so the failure strikes when
    // there is already something to remove.
    EXPECT_FALSE(run(import, kTwoSections + "#Folders;\r\n\"LocationPath\",\"Name\"\r\n\"open,x\r\n"));
    EXPECT_EQ(services_.Shown(), Prepare() + "File '" + ui_.answer + "' has invalid structure. ");
    EXPECT_EQ(summary_.shown, shown);
    EXPECT_EQ(Leftovers(), 0u);
  }
  {  // cancelled while split: silent; while imported: the summary
    CWatchedImport import(temporary_);
    // The list of progress lines grows over all runs of the test, so the point of cancelling is
    // counted from its present size. Four lines on falls within the split, seven lines on within
    // the import.
    services_.progress.cancelAtLine = services_.progress.lines.size() + 4;
    const int shown = summary_.shown;
    EXPECT_FALSE(run(import, kTwoSections));
    EXPECT_EQ(services_.Shown(), "");
    EXPECT_EQ(summary_.shown, shown);
    EXPECT_EQ(Leftovers(), 0u);
    services_.progress.cancelAtLine = services_.progress.lines.size() + 7;
    EXPECT_FALSE(run(import, kTwoSections));
    // Cancelled during the import, rows may already be in the database, so the user gets the
    // summary. Cancelled during the split, there is nothing to report.
    EXPECT_EQ(summary_.shown, shown + 1);
    EXPECT_EQ(import.modes.size(), 2u);
    EXPECT_EQ(Leftovers(), 0u);
    // Zero switches the cancelling off, so the block below gets as far as its exception.
    services_.progress.cancelAtLine = 0;
  }
  {  // an exception on the way out
    CWatchedImport import(temporary_);
    import.failInSummary = true;
    // The exception must reach the caller unchanged, with the section files removed while it
    // passes through.
    EXPECT_THROW(run(import, kTwoSections), std::runtime_error);
    EXPECT_EQ(Leftovers(), 0u);
  }
}

TEST_F(AllObjectsImportTest, FilesThatCannotBeImportedSaySo) {
  const std::string none = "The file holds no section of a table that can be imported (a line of \"#\", the table's "
                           "name and \";\").";
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  // Two messages are told apart: a file that splits properly but has no usable section, and one
  // whose records cannot be split. Table names are matched by exact case, so "#ports;" is as
  // unknown as "#NoSuch;".
  const Case cases[] = {
      {"empty", "", Prepare() + none},
      {"a per-kind file", "\"Item Location\",\"Name\"\r\n\"\\\\Address Space\",\"P\"\r\n", Prepare() + none},
      {"unknown tables only, one in other case", "#NoSuch;\r\nx\r\n#ports;\r\n\"LocationPath\",\"Name\"\r\n",
       Prepare() + none},
      {"a root table", "#AddressSpaceRoot;\r\n\"LocationPath\",\"Name\"\r\n\"\",\"Mine\"\r\n", Prepare() + none},
      {"a quote left open", "#Ports;\r\n\"LocationPath\",\"Name\"\r\n\"\\\\Address Space\",\"P\r\n",
       Prepare() + "File '" + ui_.answer + "' has invalid structure. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The contents are compared before and after, so a refused file is shown to change nothing,
    // not merely to return FALSE.
    const std::string before = Everything();
    EXPECT_FALSE(Import(c.bytes));
    EXPECT_EQ(services_.Shown(), c.shown);
    EXPECT_EQ(Everything(), before);
    // The count is never reset, so zero in every round means that none of the cases so far brought
    // up a summary.
    EXPECT_EQ(summary_.shown, 0);
    EXPECT_EQ(Leftovers(), 0u);
  }
  std::filesystem::remove(ui_.answer);
  services_.boxes.clear();
  EXPECT_FALSE(exchange_.ImportAll(document_, "t"));
  // Searching backwards from position 0 tests whether the message starts with this text. The
  // reason that follows the path is left open.
  EXPECT_EQ(services_.Shown().rfind(Prepare() + "'" + ui_.answer + "': ", 0), 0u) << services_.Shown();

  // A read-only database is refused before the file is asked for.
  chmod(path_.c_str(), 0444);
  // The answer is queued before the document is opened, because opening the write-protected
  // database asks a question.
  database_.answers = {IDYES};
  ASSERT_TRUE(document_.OnOpenDocument(platform::text::ToWide(path_).c_str())) << database_.BoxTexts();
  ui_.requests.clear();
  EXPECT_FALSE(Import(kTwoSections));
  EXPECT_EQ(services_.Shown(), "Configuration database is connected in READ ONLY mode.");
  // The message alone would not prove the order. An empty list of requests shows that the refusal
  // came first.
  EXPECT_TRUE(ui_.requests.empty());
}

}  // namespace
}  // namespace quarnel::test
