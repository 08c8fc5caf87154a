#pragma once
// Where a CSV import shows its report at the end: the program installs the report dialog
// (SetCsvImportSummary); tests fake it. Without one nothing is shown.

#include <string>

class CCSVInfoList;

class ICsvImportSummary {
 public:
  // The results of the import of file; errorFile the error file when failed records went there.
  virtual void ShowImportSummary(const CCSVInfoList& results, const std::string& file,
                                 const std::string* errorFile) = 0;

 protected:
  ~ICsvImportSummary() = default;
};

void SetCsvImportSummary(ICsvImportSummary* summary);
ICsvImportSummary* GetCsvImportSummary();
