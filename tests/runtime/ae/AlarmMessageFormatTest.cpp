// The runtime's alarm message format: prefix for the first "%s", body for the second, "%" for
// "%%"; any other conversion or a third "%s" gives the default, and the text is cut at
// length(prefix) + length(body) + 240.
#include "runtime/ae/AlarmMessageFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel::test {
namespace {

TEST(AlarmMessageFormatTest, FormatsFillTheirTwoArgumentsAndUnsafeOnesGiveTheDefault) {
  const std::wstring longFormat = std::wstring(1018, L'x') + L"%s %s";
  const struct {
    std::wstring format;
    bool safe;
    std::wstring message;
  } cases[] = {
      {L"%s %s", true, L"Tank1 High level"},
      {L"%s: %s", true, L"Tank1: High level"},
      {L"100%% %s %s", true, L"100% Tank1 High level"},
      {L"%s", true, L"Tank1"},
      {L"", true, L""},
      {L"%s %s %s", false, L"Tank1 High level"},
      {L"%n%s", false, L"Tank1 High level"},
      {L"%d %s", false, L"Tank1 High level"},
      {L"%ls %s", false, L"Tank1 High level"},
      {L"%s %s%", false, L"Tank1 High level"},
      // Cut after the prefix's, the body's and 240 more characters.
      {longFormat, true, std::wstring(5 + 10 + 240, L'x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeAlarmMessageFormat(c.format.c_str()), c.safe) << c.format.size();
    EXPECT_EQ(FormatAlarmMessage(c.format.c_str(), L"Tank1", L"High level"), c.message) << c.format.size();
  }
  EXPECT_FALSE(IsSafeAlarmMessageFormat(nullptr));
  EXPECT_EQ(FormatAlarmMessage(L"%s %s", L"", L"High level"), L" High level");
}

}  // namespace
}  // namespace quarnel::test
