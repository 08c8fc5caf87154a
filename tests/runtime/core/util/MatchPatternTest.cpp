/*
 * Checks the wildcard matcher in three ways: a table of fixed cases, comparison with a simple
 * recursive matcher on generated input, and patterns at the extremes of backtracking and length.
 * The recursive matcher defines the expected answer even for malformed sets, so its odd branches
 * are part of the contract. Generated texts and patterns stay short because that matcher can take
 * exponential time.
 */
#include "runtime/core/util/MatchPattern.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <random>
#include <string>

namespace {

struct MatchCase {
  const wchar_t* text;
  const wchar_t* pattern;
  BOOL caseSensitive;
  BOOL expected;
};

TEST(MatchPatternTest, Cases) {
  const MatchCase cases[] = {
      {L"", L"*", TRUE, TRUE},          {L"anything", L"*", TRUE, TRUE},  {L"", L"", TRUE, TRUE},
      {L"a", L"", TRUE, FALSE},         {L"abc", L"a?c", TRUE, TRUE},     {L"ac", L"a?c", TRUE, FALSE},
      {L"01", L"#1", TRUE, TRUE},       {L"a1", L"#1", TRUE, FALSE},      {L"bx", L"[a-c]x", TRUE, TRUE},
      {L"dx", L"[a-c]x", TRUE, FALSE},  {L"dx", L"[!a-c]x", TRUE, TRUE},  {L"bx", L"[!a-c]x", TRUE, FALSE},
      {L"", L"[]", TRUE, FALSE},        {L"]", L"[]", TRUE, FALSE},       {L"x", L"[]", TRUE, FALSE},
      {L"abc", L"ABC", FALSE, TRUE},    {L"abc", L"ABC", TRUE, FALSE},    {L"b", L"[a-", TRUE, FALSE},
      {L"b", L"[a-]", TRUE, FALSE},     {L"z", L"[ab", TRUE, TRUE},       {L"a", L"[ab", TRUE, TRUE},
      {L"", L"[ab", TRUE, FALSE},       {L"zz", L"[ab", TRUE, FALSE},     {L"a", L"[!]", TRUE, TRUE},
      {L"a]", L"[a]]", TRUE, TRUE},     {L"Tank_01", L"T*_##", TRUE, TRUE}, {L"Tank_0x", L"T*_##", TRUE, FALSE},
      {L"ab", L"*b*", TRUE, TRUE},      {L"aXb", L"a*", TRUE, TRUE},      {L"ba", L"a*", TRUE, FALSE},
      {L"B", L"[a-c]", FALSE, TRUE},    {L"B", L"[a-c]", TRUE, FALSE},    {L"*", L"[*]", TRUE, TRUE},
      // A hit before the broken range ends the set like any hit.
      {L"a", L"[a-", TRUE, TRUE},
      {L"x", L"[*]", TRUE, FALSE},      {L"a", L"[z-a]", TRUE, TRUE},     {L"m", L"[z-a]", TRUE, FALSE},
  };
  for (const MatchCase& c : cases) {
    // Both sides are BOOL and compared as integers, so a match must return exactly TRUE, not just
    // some nonzero value.
    EXPECT_EQ(MatchPattern(c.text, c.pattern, c.caseSensitive), c.expected)
        << "case " << (&c - cases);
  }
  // A null text or pattern acts as an empty string: it matches a star or another null, while a
  // null pattern does not match "a".
  EXPECT_TRUE(MatchPattern(nullptr, L"*", TRUE));
  EXPECT_TRUE(MatchPattern(nullptr, nullptr, TRUE));
  EXPECT_FALSE(MatchPattern(L"a", nullptr, TRUE));
}

// The matcher as first written: recursive and exponential on some patterns, kept as the reference
// that the linear matcher must agree with.
class CReferenceMatcher {
 public:
  explicit CReferenceMatcher(BOOL caseSensitive) : m_caseSensitive(caseSensitive) {}

  bool Match(const wchar_t* t, const wchar_t* p) const {
    for (;; ++p) {
      const wchar_t c = *p;
      if (c == 0) return *t == 0;
      if (c == L'*') {
        // Tries the rest of the pattern at each remaining character. The empty remainder is left
        // to the code below, which moves to the end of the text and goes on with the same loop.
        for (const wchar_t* from = t; *from != 0; ++from) {
          if (Match(from, p + 1)) return true;
        }
        t += std::char_traits<wchar_t>::length(t);
        continue;
      }
      if (*t == 0) return false;
      const wchar_t tc = *t++;
      if (c == L'?') continue;
      if (c == L'#') {
        if (tc < L'0' || tc > L'9') return false;
        continue;
      }
      if (c != L'[') {
        if (Fold(c) != Fold(tc)) return false;
        continue;
      }
      // After this step p stands on the last character before the members, because the loop below
      // advances before it reads.
      const bool negated = p[1] == L'!';
      if (negated) ++p;
      wchar_t previous = 0;
      bool done = false;
      while (!done) {
        const wchar_t e = *++p;
        // A set that is never closed ends the pattern, so the match then depends on whether the
        // text is used up: "[ab" accepts "z" but not "zz".
        if (e == 0) return *t == 0;
        if (e == L']') {
          // Reaching the bracket means no member hit. That fails a plain set and satisfies a
          // negated one, so "[]" matches nothing and "[!]" matches any one character.
          if (!negated) return false;
          done = true;
        } else if (e == L'-') {
          const wchar_t h = p[1];
          if (h == 0 || h == L']') return false;
          const bool in = Fold(previous) <= Fold(tc) && Fold(tc) <= Fold(h);
          // Only the hyphen has been consumed, so the upper end is read again as an ordinary
          // member. That is why "[z-a]" accepts "a" although the range itself is empty.
          previous = h;
          if (in && negated) return false;
          if (in) {
            while (*p != 0 && *p != L']') ++p;
            if (*p == 0) return *t == 0;
            done = true;
          }
        } else {
          previous = e;
          if (Fold(e) == Fold(tc)) {
            if (negated) return false;
            while (*p != 0 && *p != L']') ++p;
            // A hit in an unclosed set also ends the pattern, so "[a-" accepts "a" before its
            // broken range is looked at.
            if (*p == 0) return *t == 0;
            done = true;
          }
        }
      }
    }
  }

 private:
  wchar_t Fold(wchar_t c) const { return m_caseSensitive ? c : static_cast<wchar_t>(towupper(c)); }
  BOOL m_caseSensitive;
};

TEST(MatchPatternTest, AgreesWithTheRecursiveMatcherOnGeneratedPatterns) {
  const wchar_t alphabet[] = L"abAB1*?#[]!-";
  std::mt19937 random(7);
  // The array has 12 characters and a terminator, so the last usable index is 13 - 2 = 11. Texts
  // draw only from the first five, which hold no pattern characters.
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 2);
  std::uniform_int_distribution<size_t> textChar(0, 4);
  std::uniform_int_distribution<int> length(0, 7);
  for (int i = 0; i < 200000; ++i) {
    std::wstring pattern;
    for (int n = length(random); n > 0; --n) pattern += alphabet[pick(random)];
    std::wstring text;
    for (int n = length(random); n > 0; --n) text += alphabet[textChar(random)];
    const BOOL caseSensitive = i % 2;
    ASSERT_EQ(MatchPattern(text.c_str(), pattern.c_str(), caseSensitive) != FALSE,
              CReferenceMatcher(caseSensitive).Match(text.c_str(), pattern.c_str()))
        << "pattern size " << pattern.size() << " case " << caseSensitive;
  }
}

TEST(MatchPatternTest, StarHeavyPatternOverALongTextFinishesAtOnce) {
  const std::wstring text(20000, L'a');
  // The missing final "b" forces a failure, the worst case for a matcher that retries every
  // placement of the earlier stars.
  EXPECT_FALSE(MatchPattern(text.c_str(), L"*a*a*a*a*a*a*a*a*b", TRUE));
  EXPECT_TRUE(MatchPattern((text + L"b").c_str(), L"*a*a*a*a*a*a*a*a*b", TRUE));
}

TEST(MatchPatternTest, RefusesPatternsOverTheLimit) {
  const std::wstring longest(kMaxMatchPatternLength, L'*');
  EXPECT_TRUE(MatchPattern(L"x", longest.c_str(), TRUE));
  // One more star would not change the meaning, so the refusal can come only from the length.
  EXPECT_FALSE(MatchPattern(L"x", (longest + L"*").c_str(), TRUE));
}

}  // namespace
