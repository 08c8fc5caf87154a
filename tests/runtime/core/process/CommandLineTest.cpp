/*
 * Checks that FindFirstSwitch gives the position in the name list, not on the command line, of the
 * first switch that matches a whole name, or -1 without a match.
 */
#include "runtime/core/process/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, FirstWholeSwitchAfterDashOrSlashInAnyCase) {
  struct Case {
    const char* commandLine;
    int expected;
  };
  const Case cases[] = {
      {"-RegServer", 0},
      {"/regserver", 0},
      {"-REGSERVER", 0},
      {"-UnregServer -RegServer", 1},
      {"-RegServerPerUser", 2},
      {"/UnregServerPerUser", 3},
      {"-RegServerX", -1},
      {"RegServer", -1},
      {"-Embedding", -1},
      {"-Embedding\t/RegServer", 0},
      {"", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindFirstSwitch(c.commandLine, {"RegServer", "UnregServer", "RegServerPerUser", "UnregServerPerUser"}),
              c.expected)
        << c.commandLine;
  // A null command line gives -1, just as an empty one does.
  EXPECT_EQ(FindFirstSwitch(nullptr, {"RegServer"}), -1);
}

}  // namespace
