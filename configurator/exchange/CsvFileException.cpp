/*
 * Builds the user's message for a CSV failure by adding the cause to IDS_CSV_NO_ERROR, so the
 * string table must hold the texts in the order of the causes.
 */
#include "configurator/exchange/CsvFileException.h"

#include "configurator/exchange/ExchangeStrings.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/StringTable.h"

std::string CCsvFileException::GetErrorMessage() const {
  const std::wstring name = m_strFileName.empty() ? LoadResString(IDS_UNNAMED_FILE) : platform::text::ToWide(m_strFileName);
  return platform::text::ToUtf8(FormatResString(IDS_CSV_NO_ERROR + m_cause, {name}));
}

void ThrowCsvFileException(int cause, const std::string& fileName) { throw CCsvFileException(cause, fileName); }
