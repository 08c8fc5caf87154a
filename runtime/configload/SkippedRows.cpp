/*
 * Builds the report line for a skipped row, using set insertion to detect repeats.
 */
#include "runtime/configload/SkippedRows.h"

#include "platform/kernel/text.h"

std::wstring CSkippedRows::Report(const std::wstring& table, LONG id, LONG sequence, const std::string& name,
                                  const std::wstring& reason) {
  // A row with a new sequence is a new key, so it is reported again.
  if (!m_reported[m_database].emplace(table, id, sequence).second) return {};
  return L"Skipped row " + std::to_wstring(id) + L" \"" + platform::text::ToWide(name) + L"\" of \"" + table +
         L"\": " + reason + L".";
}
