// The program as a process.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/support/BuildTree.h"

namespace {

// Starts the built program through a shell with the display variables removed. Error output is
// merged into the pipe, so the comparison covers everything printed. The pipe is read to its end
// before pclose collects the status, which must be a nonzero exit code.
TEST(ProgramTest, WithoutADisplayItSaysSoInOneLineAndFails) {
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
                              quarnel::test::FromBuildFolder(QUARNEL_CONFIGURATOR_PATH) + "' /nowhere/line1.mdb 2>&1";
  FILE* program = popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), program) != nullptr) output += buffer.data();
  const int status = pclose(program);
  EXPECT_EQ(output, "no display: set DISPLAY or run it under xvfb-run\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
