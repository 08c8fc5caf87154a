#pragma once
// The program's report at the end of a CSV import: the results dialog over the active window.
// Installed while it lives.

#include "configurator/exchange/CsvImportSummary.h"

class CCsvImportReport final : public ICsvImportSummary {
 public:
  CCsvImportReport();
  ~CCsvImportReport();
  CCsvImportReport(const CCsvImportReport&) = delete;
  CCsvImportReport& operator=(const CCsvImportReport&) = delete;

  void ShowImportSummary(const CCSVInfoList& results, const std::string& file, const std::string* errorFile) override;
};
