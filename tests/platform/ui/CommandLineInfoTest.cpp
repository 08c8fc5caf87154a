// What the command line asks for.

#include <gtest/gtest.h>

#include "platform/ui/core/CommandLineInfo.h"

namespace {

TEST(CommandLineInfoTest, FileNameAndSwitches) {
  struct Case {
    std::vector<std::wstring> arguments;
    CCommandLineInfo::ShellCommand command;
    std::wstring file;
    BOOL splash;
    BOOL embedded;
    BOOL automated;
  };
  using Info = CCommandLineInfo;
  const Case cases[] = {
      {{}, Info::FileNew, L"", TRUE, FALSE, FALSE},
      {{L"/data/plant.mdb"}, Info::FileOpen, L"/data/plant.mdb", TRUE, FALSE, FALSE},
      {{L"plant.mdb", L"other.mdb"}, Info::FileOpen, L"plant.mdb", TRUE, FALSE, FALSE},
      {{L"-Embedding"}, Info::FileNew, L"", FALSE, TRUE, FALSE},
      {{L"/Embedding"}, Info::FileNew, L"", FALSE, TRUE, FALSE},
      {{L"/automation", L"plant.mdb"}, Info::FileOpen, L"plant.mdb", FALSE, FALSE, TRUE},
      {{L"-Automation"}, Info::FileNew, L"", FALSE, FALSE, TRUE},
      {{L"-Unknown", L"plant.mdb"}, Info::FileOpen, L"plant.mdb", TRUE, FALSE, FALSE},
      {{L"/Embedding.mdb"}, Info::FileOpen, L"/Embedding.mdb", TRUE, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    // A new object for each row keeps flags and file names of earlier rows out of the result.
    CCommandLineInfo info;
    info.ParseCommandLine(c.arguments);
    const std::wstring label = c.arguments.empty() ? L"(none)" : c.arguments.front();
    EXPECT_EQ(info.m_nShellCommand, c.command) << label;
    EXPECT_EQ(info.m_strFileName, c.file) << label;
    EXPECT_EQ(info.m_bShowSplash, c.splash) << label;
    EXPECT_EQ(info.m_bRunEmbedded, c.embedded) << label;
    EXPECT_EQ(info.m_bRunAutomated, c.automated) << label;
  }
}

}  // namespace
