#pragma once
// What the CSV import tests share: the report at the end of an import, recorded, and the round
// trips' configuration with the exchange installed and the files' delimiters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "configurator/exchange/CSVInfo.h"
#include "configurator/exchange/ConfigurationExchange.h"
#include "configurator/exchange/CsvImportSummary.h"
#include "tests/configurator/exchange/CsvTestSupport.h"
#include "tests/configurator/exchange/RoundTripFixture.h"

namespace quarnel::test {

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
    locations.clear();
    notes = results.GetNotes();
    for (size_t i = 0; i < results.GetCount(); ++i) {
      const CCSVInfo& result = results[i];
      locations.push_back(std::to_string(result.line) + " " + result.location);
      lines.push_back(std::to_string(result.line) + " " + result.itemName + " " + std::to_string(result.action) + "/" +
                      std::to_string(result.reason) + (result.errorText.empty() ? "" : " " + result.errorText));
    }
  }

  int shown = 0;
  std::string file;
  std::string errorFile;
  std::vector<std::string> lines;      // "line name action/reason text"
  std::vector<std::string> locations;  // "line location"
  std::vector<std::string> notes;
};

class CsvConfigurationFixture : public RoundTripFixture {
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

  // The delimiters the files are written and read with: Tab, comma, ";" and "|"; then "|" with cells'
  // line breaks as LF, where a bare LF returns as CR LF.
  struct SForm {
    LONG type;
    std::string delimiter;
    BOOL lineBreaks;
  };
  static std::vector<SForm> Forms() { return {{0, "", FALSE}, {1, "", FALSE}, {2, ";", FALSE}, {2, "|", FALSE}, {2, "|", TRUE}}; }
  void UseForm(const SForm& form) {
    ui_.options.DelimiterType = form.type;
    ui_.options.Delimiter = form.delimiter;
    ui_.options.ExcelCompatibleLineBreaks = form.lineBreaks;
  }
  // The snapshot as it returns from cells written with LF for their line breaks.
  static std::map<std::string, std::string> WithCrLf(std::map<std::string, std::string> objects) {
    for (auto& [key, columns] : objects)
      for (size_t at = 0; (at = columns.find('\n', at)) != std::string::npos; ++at)
        if (at == 0 || columns[at - 1] != '\r') columns.insert(at++, 1, '\r');
    return objects;
  }
  // The document on a new database made from the template.
  void OpenNewDatabase(const std::string& name) {
    path_ = folder_.File(name);
    database_.files.push_back(path_);
    ASSERT_TRUE(document_.CreateNewDatabase()) << services_.Shown();
    document_.ResetDocument(FALSE);
  }

  CConfigurationExchange exchange_;
  CFakeExchangeUI ui_;
};

}  // namespace quarnel::test
