/*
 * Checks the program path query against what /proc/self/exe resolves to, with narrow and wide
 * buffers, with buffers too small for the path, and with a module other than the running program.
 * The tests share no state: those that compare a path resolve it again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/kernel/system.h"

namespace {

std::string ExpectedPath() {
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminator and answers -1 on failure, so the length builds the string and a
  // failure becomes an empty one.
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

TEST(ModuleFileNameTest, AnswersTheProgramPath) {
  const std::string expected = ExpectedPath();
  ASSERT_FALSE(expected.empty());
  char buffer[MAX_PATH * 4] = {};
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), expected.size());
  EXPECT_EQ(buffer, expected);
  wchar_t wide[MAX_PATH * 4] = {};
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH * 4), expected.size());  // the test path is ASCII
  EXPECT_EQ(std::wstring(wide), std::wstring(expected.begin(), expected.end()));
}

TEST(ModuleFileNameTest, TooSmallBufferIsTruncatedAndTerminated) {
  const std::string expected = ExpectedPath();
  char buffer[8];
  SetLastError(0);
  // A cut path answers the full buffer size, 8, though the text is 7 characters and the nul.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 8), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(buffer), expected.substr(0, 7));
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ModuleFileNameTest, OtherModulesAreNotFound) {
  char buffer[64];
  int module = 0;
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(&module, buffer, 64), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
