// The trace's printf: the platform's meaning of %s in wide formats, and no way for data to act as
// a format or to write through %n.

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/text.h"
#include "platform/trace/TraceFormat.h"

namespace quarnel::test {
namespace {

// Runs wide formats and their arguments through FormatTraceText and compares the result as UTF-8,
// so that expected texts can be written as plain bytes. The variadic wrapper opens the argument
// list, passes it on and closes it before converting. The limit is 100 where conversions are
// checked and 10 where the cut is.
std::string Format(std::size_t maxChars, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = platform::trace::FormatTraceText(format, args, maxChars);
  va_end(args);
  return platform::text::ToUtf8(text);
}

TEST(TraceFormatTest, ConversionsReadAsOnThePlatform) {
  EXPECT_EQ(Format(100, L"%s", L"%s%n%d"), "%s%n%d");
  EXPECT_EQ(Format(100, L"[%s|%S|%hs|%ls|%ws]", L"w\u00e9", "n\xc3\xa9", "h", L"l", L"x"),
            "[w\xc3\xa9|n\xc3\xa9|h|l|x]");
  EXPECT_EQ(Format(100, L"%c%C%hc%lc", L'\u00e9', 'b', 'c', L'd'),
            "\xc3\xa9"
            "bcd");
  EXPECT_EQ(Format(100, L"0x%08x", 0x80004005u), "0x80004005");
  EXPECT_EQ(Format(100, L"%d %i %u %ld %lld %I64d %I32u %Iu", -1, 2, 3u, -4L, -5LL, -6LL, 7u, std::size_t{8}),
            "-1 2 3 -4 -5 -6 7 8");
  // The values arrive as int and are cut to the width of the modifier: 70000 - 65536 = 4464 for h,
  // 300 - 256 = 44 for hh.
  EXPECT_EQ(Format(100, L"%hd %hhd %hu", 70000, 300, 70000), "4464 44 4464");
  EXPECT_EQ(Format(100, L"[%5s|%-5s|%.2s|%*d|%-*d|%.*f]", L"ab", L"ab", L"abc", 4, 7, 3, 7, 2, 3.14159),
            "[   ab|ab   |ab|   7|7  |3.14]");
  EXPECT_EQ(Format(100, L"%s %S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
            "(null) (null)");
  EXPECT_EQ(Format(100, L"100%% %q and %"), "100% %q and %");
  EXPECT_EQ(Format(100, L"%.3e %g %X %o", 1234.5, 0.5, 255u, 8u), "1.234e+03 0.5 FF 10");
}

TEST(TraceFormatTest, PercentNNeverWrites) {
  int target = 12345;
  // %n still uses up its pointer argument, so %d prints 7 and not the address.
  EXPECT_EQ(Format(100, L"a%nb%d", &target, 7), "ab7");
  EXPECT_EQ(target, 12345);
}

TEST(TraceFormatTest, LongOutputIsCut) {
  const std::wstring longText(500, L'x');
  // The limit excludes the dots: 10 characters and 3 dots give the 13 allowed below.
  EXPECT_EQ(Format(10, L"%s", longText.c_str()), "xxxxxxxxxx...");
  EXPECT_LE(Format(10, L"%*d", 1000000, 1).size(), 13u);
  EXPECT_EQ(Format(10, L"%.*s", 3, L"abcdef"), "abc");
}

}  // namespace
}  // namespace quarnel::test
