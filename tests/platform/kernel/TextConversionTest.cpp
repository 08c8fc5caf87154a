/*
 * Checks conversion between UTF-8 bytes and wide characters in both directions, for good text,
 * ill-formed text and bad arguments. Tables of cases drive the larger tests, and the case name is
 * printed when a check fails. A call with no buffer asks for the size, a call with one converts.
 * Failures answer 0, so the tests read the last error to tell the reasons apart.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/system.h"

namespace {

// One text in both encodings. The strings carry their own lengths, so a nul inside the text counts
// as a character like the others.
struct Case {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

// Well-formed text converts both ways, byte for byte and character for character.
TEST(TextConversionTest, WellFormedTextRoundTrips) {
  // The edges are the lowest and highest characters of the encoded lengths, such as U+0080 and
  // U+07FF for two bytes. The embedded nul needs an explicit length of 3, or the string would end
  // after the first letter.
  const std::vector<Case> cases = {
      {"ascii", "Port 1", L"Port 1"},
      {"two bytes", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"three bytes", "\xE2\x82\xAC 5", L"\u20AC 5"},
      {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"edges", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       L"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
      {"embedded nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    // The four code pages must give the same answer: the ANSI and OEM ones are UTF-8 here too.
    for (UINT codePage : {CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_UTF8}) {
      const int bytes = static_cast<int>(c.utf8.size());
      const int chars = static_cast<int>(c.wide.size());
      // The size query is asserted because the next call gets a buffer of just that size.
      ASSERT_EQ(MultiByteToWideChar(codePage, 0, c.utf8.data(), bytes, nullptr, 0), chars) << c.name;
      // The buffer has no room for a terminator, which text of a given length does not get. The
      // filler makes a character that was not written show up in the comparison.
      std::wstring wide(c.wide.size(), L'?');
      EXPECT_EQ(MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, c.utf8.data(), bytes, wide.data(), chars), chars);
      EXPECT_EQ(wide, c.wide) << c.name;

      ASSERT_EQ(WideCharToMultiByte(codePage, 0, c.wide.data(), chars, nullptr, 0, nullptr, nullptr), bytes);
      std::string text(c.utf8.size(), '?');
      EXPECT_EQ(WideCharToMultiByte(codePage, 0, c.wide.data(), chars, text.data(), bytes, nullptr, nullptr), bytes);
      EXPECT_EQ(text, c.utf8) << c.name;
    }
  }
}

TEST(TextConversionTest, MinusOneCountsAndWritesTheTerminator) {
  // The text is 5 bytes but 3 characters, and the terminator makes 4.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA9t\xC3\xA9", -1, nullptr, 0), 4);
  // Filled with x, so the nul at the end can only come from the conversion.
  wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA9t\xC3\xA9", -1, wide, 4), 4);
  EXPECT_EQ(std::wstring(wide), L"\u00E9t\u00E9");

  // The euro sign takes 3 bytes, and the terminator is the fourth.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
  char text[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20AC", -1, text, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(text), "\xE2\x82\xAC");
  // Empty text is valid with a length of -1: it converts to the nul alone, so the answer is 1 and
  // not the 0 of a failure.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, wide, 4), 1);
  EXPECT_EQ(wide[0], L'\0');
}

TEST(TextConversionTest, TooSmallBufferFails) {
  wchar_t wide[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char text[3];
  SetLastError(0);
  // The array has 3 bytes, but only 2 are offered for a character that needs 3; it must fail
  // rather than be split.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20AC", 1, text, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ab", -1, text, 2, nullptr, nullptr), 0);  // no room for the nul
}

// Each maximal ill-formed subpart becomes one U+FFFD; strict callers get an error instead.
TEST(TextConversionTest, IllFormedUtf8) {
  // A byte that cannot continue the sequence begun before it starts a new error. After E0 the next
  // byte must be at least A0, so E0 80 AF gives three replacements, while E2 82 is a valid
  // beginning and gives one before the z.
  const std::vector<Case> cases = {
      {"stray continuation", "a\x80z", L"a\uFFFDz"},
      {"invalid lead", "\xC0\xC1\xF5\xFF", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated in the middle", "\xE2\x82z", L"\uFFFDz"},
      {"truncated at the end", "ok\xF0\x9F\x98", L"ok\uFFFD"},
  };
  for (const Case& c : cases) {
    const int bytes = static_cast<int>(c.utf8.size());
    wchar_t wide[16] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(), bytes, wide, 16), static_cast<int>(c.wide.size()))
        << c.name;
    // The wide string is built with the expected length, so the zeros after the text take no part
    // in the comparison.
    EXPECT_EQ(std::wstring(wide, c.wide.size()), c.wide) << c.name;
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.data(), bytes, wide, 16), 0) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << c.name;
  }
}

TEST(TextConversionTest, WideCharactersOutsideUnicode) {
  // The bytes EF BF BD are U+FFFD, the replacement for a value that is no character. The pair D83D
  // DE00 combines to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes instead of two
  // replacements. The casts let the table hold values that a literal could not spell.
  const std::vector<Case> cases = {
      {"lone high surrogate", "a\xEF\xBF\xBDz", std::wstring{L'a', wchar_t(0xD800), L'z'}},
      {"lone low surrogate", "\xEF\xBF\xBD", std::wstring{wchar_t(0xDC00)}},
      {"above U+10FFFF", "\xEF\xBF\xBD", std::wstring{wchar_t(0x110000)}},
      {"negative", "\xEF\xBF\xBD", std::wstring{wchar_t(-1)}},
      // A pair stored as two wide characters (text that came from UTF-16) is one character.
      {"surrogate pair", "\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
  };
  for (const Case& c : cases) {
    const int chars = static_cast<int>(c.wide.size());
    char text[16] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.wide.data(), chars, text, 16, nullptr, nullptr),
              static_cast<int>(c.utf8.size()))
        << c.name;
    EXPECT_EQ(std::string(text, c.utf8.size()), c.utf8) << c.name;
  }
  const wchar_t lone[] = {wchar_t(0xDFFF), 0};
  char text[8];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, text, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  BOOL usedDefault = FALSE;
  // The lone surrogate becomes the 3 bytes of U+FFFD, and the nul makes 4. The flag is written on
  // success either way: the next call, which replaces nothing, sets it back to FALSE.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, text, 8, nullptr, &usedDefault), 4);
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"ok", -1, text, 8, nullptr, &usedDefault), 3);
  EXPECT_FALSE(usedDefault);
}

TEST(TextConversionTest, BadArgumentsFail) {
  wchar_t wide[4];
  char text[4];
  BOOL usedDefault = FALSE;
  // The calls are stored as functions so that they run in the loop below, after the last error was
  // cleared, and not while the table is built.
  struct Call {
    const char* name;
    std::function<int()> run;
    LONG error;
  };
  const std::vector<Call> calls = {
      {"unknown code page", [&] { return MultiByteToWideChar(1252, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"null text", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"zero length", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"length below -1", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4); }, ERROR_INVALID_PARAMETER},
      {"null buffer", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
      {"utf-8 flags", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4); },
       ERROR_INVALID_FLAGS},
      {"wide null", [&] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, 1, text, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"negative capacity", [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, text, -1, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"utf-8 default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, text, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"utf-8 used default", [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, text, 4, nullptr, &usedDefault); },
       ERROR_INVALID_PARAMETER},
  };
  for (const Call& c : calls) {
    // Many cases expect the same error, so a value left by the case before would hide a call that
    // sets none.
    SetLastError(0);
    EXPECT_EQ(c.run(), 0) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error)) << c.name;
  }
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, "a", 1, wide, 4), 1);  // the ANSI code page takes it
}

}  // namespace
