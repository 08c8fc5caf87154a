// A configuration exported as the nine per-kind files and imported into a new database comes back
// whole, under every delimiter and a decimal-comma locale; importing it again changes nothing.

#include <gtest/gtest.h>

#include <QLocale>

#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/CsvImportSummary.h"
#include "configurator/exchange/CSVInfo.h"
#include "tests/configurator/exchange/RoundTripFixture.h"

namespace quarnel::test {
namespace {

// The kinds in an order that has every referenced object before its referrers.
constexpr int kKinds[] = {40503, 207, 40504, 40501, 40500, 200, 201, 40502, 203};

class RoundTripTest : public RoundTripFixture {
 protected:
  void SetUp() override {
    RoundTripFixture::SetUp();
    AddExchangeStrings();
    SetConfigurationExchange(&exchange_);
    ui_.options.InsertNewItems = TRUE;
    ui_.options.UpdateExistingItems = TRUE;
    ui_.options.InsertMissingParentItems = TRUE;
    ui_.options.DisplayErrors = TRUE;
  }
  void TearDown() override { SetConfigurationExchange(nullptr); }

  // The nine files of the open database exported into the folder, or imported from it, with the delimiter.
  void RunAll(bool import, const std::string& folder, LONG type, const std::string& delimiter, BOOL lineBreaks) {
    ui_.options.DelimiterType = type;
    ui_.options.Delimiter = delimiter;
    ui_.options.ExcelCompatibleLineBreaks = lineBreaks;
    for (int kind : kKinds) {
      ui_.answer = folder + "/" + std::to_string(kind) + ".csv";
      IConfigurationExchange* exchange = GetConfigurationExchange();
      ASSERT_TRUE(import ? exchange->ImportTable(document_, kind) : exchange->ExportTable(document_, kind));
    }
  }

  CConfigurationExchange exchange_;
  CFakeExchangeUI ui_;
};

TEST_F(RoundTripTest, NineFilesIntoANewDatabaseUnderEveryDelimiter) {
  GermanNumbers german;
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Build();
  const std::map<std::string, std::string> original = Snapshot();
  ASSERT_GT(original.size(), 20u);
  // Tab, comma, ";" and "|"; then "|" with cells' line breaks as LF, where a bare LF returns as CR LF.
  struct Form {
    LONG type;
    std::string delimiter;
    BOOL lineBreaks;
  };
  const Form forms[] = {{0, "", FALSE}, {1, "", FALSE}, {2, ";", FALSE}, {2, "|", FALSE}, {2, "|", TRUE}};
  std::vector<std::string> folders;
  for (const Form& form : forms) {
    folders.push_back(folder_.File("d" + std::to_string(folders.size())));
    std::filesystem::create_directory(folders.back());
    RunAll(false, folders.back(), form.type, form.delimiter, form.lineBreaks);
  }
  std::map<std::string, std::string> crlf = original;
  for (auto& [key, columns] : crlf)
    for (size_t at = 0; (at = columns.find('\n', at)) != std::string::npos; ++at)
      if (at == 0 || columns[at - 1] != '\r') columns.insert(at++, 1, '\r');
  for (size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE("form " + std::to_string(i));
    const std::string target = folder_.File("new" + std::to_string(i) + ".mdb");
    database_.files.push_back(target);
    ASSERT_TRUE(document_.CreateNewDatabase()) << services_.Shown();
    document_.ResetDocument(FALSE);
    const Form& form = forms[i];
    const std::map<std::string, std::string>& expected = form.lineBreaks ? crlf : original;
    RunAll(true, folders[i], form.type, form.delimiter, form.lineBreaks);
    EXPECT_EQ(Snapshot(), expected) << services_.Shown();
    if (i == 0) {  // again: nothing added, nothing changed
      RunAll(true, folders[i], form.type, form.delimiter, form.lineBreaks);
      EXPECT_EQ(Snapshot(), expected);
    }
  }
  QLocale::setDefault(saved);
}

}  // namespace
}  // namespace quarnel::test
