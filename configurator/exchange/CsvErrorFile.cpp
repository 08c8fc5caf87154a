/*
 * Appends a failed record as raw text, bypassing quoting and conversion.
 */
#include "configurator/exchange/CsvErrorFile.h"

void CCsvErrorFile::WriteRecordText(const std::string& record) {
  m_file.SeekToEnd();
  m_file.WriteString(record + GetLineEnd());
}
