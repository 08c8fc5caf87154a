// The per-kind import through the document's command: results, the error file, the questions,
// files as spreadsheets save them and hostile files.

#include <gtest/gtest.h>

#include <unistd.h>

#include "configurator/exchange/CSVInfo.h"
#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/CsvImportSummary.h"
#include "tests/configurator/document/DocumentFixture.h"
#include "tests/configurator/exchange/CsvTestSupport.h"

namespace quarnel::test {
namespace {

// The report at the end of an import, recorded.
class CFakeImportSummary : public ICsvImportSummary {
 public:
  CFakeImportSummary() { SetCsvImportSummary(this); }
  ~CFakeImportSummary() { SetCsvImportSummary(nullptr); }
  void ShowImportSummary(const CCSVInfoList& results, const std::string& file, const std::string* errorFile) override {
    ++shown;
    this->file = file;
    this->errorFile = errorFile != nullptr ? *errorFile : "<none>";
    lines.clear();
    for (size_t i = 0; i < results.GetCount(); ++i) {
      const CCSVInfo& result = results[i];
      lines.push_back(std::to_string(result.line) + " " + result.itemName + " " + std::to_string(result.action) + "/" +
                      std::to_string(result.reason) + (result.errorText.empty() ? "" : " " + result.errorText));
    }
  }

  int shown = 0;
  std::string file;
  std::string errorFile;
  std::vector<std::string> lines;  // "line name action/reason text"
};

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
  EXPECT_EQ(summary_.lines[4], "5 lost 1/4 Location path doesn't exists.");
  EXPECT_EQ(summary_.lines[5], "6 DUP 1/2");
  EXPECT_EQ(summary_.lines[6], "7 good2 2/0");
  EXPECT_EQ(summary_.file, ui_.answer);
  EXPECT_EQ(summary_.errorFile, ui_.options.ErrorFileName);
  // A question after each failure; none for the rejection of an existing object.
  EXPECT_EQ(services_.yesToAll.size(), 4u);
  EXPECT_EQ(services_.yesToAll[0], "50052|50311");
  const std::string errors = ReadBytes(ui_.options.ErrorFileName);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = errors.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(errors.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u) << errors;
  EXPECT_EQ(lines[0].rfind("\"Item Location\",\"Name\",\"Simulate\",", 0), 0u) << lines[0];
  const char* names[] = {"badconv", "badnum", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "lost"};
  for (int i = 0; i < 4; ++i) EXPECT_NE(lines[i + 1].find(std::string(",\"") + names[i] + "\","), std::string::npos) << lines[i + 1];
  EXPECT_NE(services_.Shown().find("Can't import record from line 2. Can't convert value from field 'Conversion'."),
            std::string::npos)
      << services_.Shown();
}

}  // namespace
}  // namespace quarnel::test
