#include "configurator/exchange/CsvFileException.h"

#include "configurator/database/DatabaseStrings.h"
#include "configurator/exchange/ExchangeStrings.h"

std::string CCsvFileException::GetErrorMessage() const {
  const std::string name = m_strFileName.empty() ? DatabaseString(IDS_UNNAMED_FILE) : m_strFileName;
  return FormatDatabaseString(IDS_CSV_NO_ERROR + m_cause, {name});
}

void ThrowCsvFileException(int cause, const std::string& fileName) { throw CCsvFileException(cause, fileName); }
