/*
 * Collects the outcome of each CSV record during an import, together with notes on the import as a
 * whole. Callers go on filling in a result through the pointer that Add returns, and the report is
 * then drawn from the counts, the notes and the list order. A rollback goes through MarkUndone,
 * which should run before CountResults if the totals are to show it.
 */
#include "configurator/exchange/CSVInfo.h"

CCSVInfo* CCSVInfoList::Add(int line, const std::string& itemName, const std::string& location) {
  auto result = std::make_unique<CCSVInfo>();
  result->line = line;
  result->itemName = itemName;
  result->location = location;
  m_results.push_back(std::move(result));
  return m_results.back().get();
}

void CCSVInfoList::Append(CCSVInfoList& other) {
  m_results.reserve(m_results.size() + other.m_results.size());
  // Only the pointers move, so a pointer obtained from the other list's Add stays good. The clear
  // that follows drops the null entries left behind, which the other list's lookups would
  // dereference.
  for (auto& result : other.m_results) m_results.push_back(std::move(result));
  other.m_results.clear();
  m_notes.insert(m_notes.end(), other.m_notes.begin(), other.m_notes.end());
  other.m_notes.clear();
}

void CCSVInfoList::CountResults(SCSVResultCounts& counts) const {
  counts = SCSVResultCounts();
  for (const auto& result : m_results) {
    // A result whose action was set to 0 counts nowhere.
    if (result->action != 0) ++counts.read;
    switch (result->action) {
      case CCSVInfo::kRejected:
        ++counts.rejected;
        if (result->reason == CCSVInfo::kErrorOccurred) ++counts.errors;
        break;
      case CCSVInfo::kInserted:
        ++counts.inserted;
        break;
      case CCSVInfo::kUpdated:
        ++counts.updated;
        break;
      default:
        break;
    }
  }
}

CCSVInfo* CCSVInfoList::FindByLine(int line) const {
  for (const auto& result : m_results)
    if (result->line == line) return result.get();
  return nullptr;
}

bool CCSVInfoList::SetTextByLine(int line, const std::string& location) {
  CCSVInfo* result = FindByLine(line);
  if (result == nullptr) return false;
  result->location = location;
  return true;
}

std::vector<int> CCSVInfoList::MarkUndone(const std::string& reason) {
  std::vector<int> lines;
  for (const auto& result : m_results) {
    // Records already rejected keep their own reason and text.
    if (result->action != CCSVInfo::kInserted && result->action != CCSVInfo::kUpdated) continue;
    result->action = CCSVInfo::kRejected;
    result->reason = CCSVInfo::kErrorOccurred;
    result->errorText = reason;
    lines.push_back(result->line);
  }
  return lines;
}
