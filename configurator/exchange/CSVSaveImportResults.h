#pragma once
// The file the import results' details are saved into: the five columns of the details list (line
// number, location, item name, action, error description) with the CSV layer's own conventions:
// comma, no line-break conversion, a heading row.

#include <memory>
#include <string>
#include <vector>

#include "configurator/exchange/CsvFile.h"

class CCSVSaveImportResults : public CCsvFile {
 public:
  static constexpr int kColumnCount = 5;

  int GetColumnCount() override { return kColumnCount; }
  // The headings of the details list, read from the string table on first use.
  const std::vector<std::string>& GetColumnNames() override;
  // The line number as a 4-byte integer, the others as texts.
  const std::vector<VARTYPE>& GetColumnTypes() override;

 private:
  std::unique_ptr<std::vector<std::string>> m_names;
  std::unique_ptr<std::vector<VARTYPE>> m_types;
};
