#pragma once
// What the program's command line asks for: a file to open (the first argument that is no
// switch), else a new document; and the switches "-Embedding" and "-Automation", which also say
// that no splash window may be shown. A switch begins with "-", or with "/" when it names one of
// these switches (any other argument beginning with "/" is a path). Other switches are ignored.

#include <string>
#include <vector>

#include "platform/kernel/types.h"

class CCommandLineInfo {
 public:
  enum ShellCommand { FileNew, FileOpen };

  void ParseCommandLine(const std::vector<std::wstring>& arguments);

  ShellCommand m_nShellCommand = FileNew;
  std::wstring m_strFileName;
  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
};
