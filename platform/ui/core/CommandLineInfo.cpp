/*
 * Sorts the arguments into switches and a file name in one pass, then derives the shell command
 * and the splash flag from what was found.
 */
#include "platform/ui/core/CommandLineInfo.h"

#include <cwctype>

namespace {

bool SameText(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

}  // namespace

void CCommandLineInfo::ParseCommandLine(const std::vector<std::wstring>& arguments) {
  for (const std::wstring& argument : arguments) {
    // The empty case is kept apart because substr(1) throws on an empty string.
    const std::wstring_view name = argument.empty() ? std::wstring_view() : std::wstring_view(argument).substr(1);
    const bool embedding = SameText(name, L"Embedding");
    const bool automation = SameText(name, L"Automation");
    const bool isSwitch = argument.starts_with(L'-') || (argument.starts_with(L'/') && (embedding || automation));
    if (isSwitch) {
      // Or-ing keeps a flag that an earlier argument set when a later switch is a different one.
      m_bRunEmbedded |= embedding ? TRUE : FALSE;
      m_bRunAutomated |= automation ? TRUE : FALSE;
    } else if (m_strFileName.empty()) {
      m_strFileName = argument;
    }
  }
  if (m_nShellCommand == FileNew && !m_strFileName.empty()) m_nShellCommand = FileOpen;
  m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}
