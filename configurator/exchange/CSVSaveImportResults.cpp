/*
 * Supplies the headings and types for saving the import details, each built on first call and
 * kept, so the returned references last as long as the object.
 */
#include "configurator/exchange/CSVSaveImportResults.h"

#include "configurator/exchange/CsvImportStrings.h"
#include "platform/kernel/text.h"
#include "platform/ui/core/StringTable.h"

const std::vector<std::string>& CCSVSaveImportResults::GetColumnNames() {
  if (m_names == nullptr) {
    m_names = std::make_unique<std::vector<std::string>>();
    // The string ids must run on without gaps, in column order.
    for (UINT i = 0; i < kColumnCount; ++i)
      m_names->push_back(platform::text::ToUtf8(LoadResString(IDS_CSV_RESULT_FIRST_HEADING + i)));
  }
  return *m_names;
}

const std::vector<VARTYPE>& CCSVSaveImportResults::GetColumnTypes() {
  if (m_types == nullptr) m_types = std::make_unique<std::vector<VARTYPE>>(
      std::vector<VARTYPE>{VT_I4, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR});
  return *m_types;
}
