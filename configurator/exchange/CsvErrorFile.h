#pragma once
// The error file of a CSV import: the import file's column set and conventions, the heading row of
// all its columns, then the records that failed.

#include <string>

#include "configurator/exchange/CsvFile.h"

class CCsvErrorFile : public CCsvFile {
 public:
  explicit CCsvErrorFile(CCsvFile& source) : m_source(source) {}

  int GetColumnCount() override { return m_source.GetColumnCount(); }
  const std::vector<std::string>& GetColumnNames() override { return m_source.GetColumnNames(); }
  const std::vector<VARTYPE>& GetColumnTypes() override { return m_source.GetColumnTypes(); }
  BOOL AllowUnknownColumns() override { return TRUE; }
  char GetDelimiter() override { return m_source.GetDelimiter(); }
  BOOL GetExcelLineBreaks() override { return m_source.GetExcelLineBreaks(); }

  // A record as it was read, when it could not be split into values.
  void WriteRecordText(const std::string& record);

 private:
  CCsvFile& m_source;
};
