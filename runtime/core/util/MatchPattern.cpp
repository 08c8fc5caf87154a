#include "runtime/core/util/MatchPattern.h"

#include <cwchar>
#include <cwctype>

namespace {

constexpr size_t kNoStar = static_cast<size_t>(-1);

class CPatternMatcher {
 public:
  CPatternMatcher(LPCWSTR pattern, size_t length, BOOL caseSensitive)
      : m_pattern(pattern), m_length(length), m_caseSensitive(caseSensitive) {}

  // Every element of the pattern other than "*" takes exactly one text character and goes on at
  // a place that depends only on the pattern, so the pattern is a fixed sequence of one-character
  // tests and stars: the classic matcher that only ever backtracks to the last star decides it.
  bool Match(LPCWSTR text, size_t textLength) const {
    size_t t = 0;
    size_t p = 0;
    size_t star = kNoStar;
    size_t starText = 0;
    while (t < textLength) {
      if (p < m_length && m_pattern[p] == L'*') {
        star = p++;
        starText = t;
        continue;
      }
      size_t next = 0;
      if (p < m_length && Accepts(p, text[t], &next)) {
        ++t;
        p = next;
        continue;
      }
      if (star == kNoStar) return false;
      p = star + 1;
      t = ++starText;
    }
    while (p < m_length && m_pattern[p] == L'*') ++p;
    return p == m_length;
  }

 private:
  wchar_t Fold(wchar_t c) const { return m_caseSensitive ? c : static_cast<wchar_t>(towupper(c)); }

  // Where the pattern goes on after a set that hit: past its first "]", or at the end when the
  // set is not closed.
  size_t PastClose(size_t from) const {
    for (size_t q = from; q < m_length; ++q) {
      if (m_pattern[q] == L']') return q + 1;
    }
    return m_length;
  }

  // Whether the element at p (not "*") accepts the text character c, and where the pattern goes on.
  bool Accepts(size_t p, wchar_t c, size_t* next) const {
    const wchar_t element = m_pattern[p];
    *next = p + 1;
    switch (element) {
      case L'?':
        return true;
      case L'#':
        return c >= L'0' && c <= L'9';
      case L'[':
        return AcceptsSet(p, c, next);
      default:
        return Fold(element) == Fold(c);
    }
  }

  // A set read element by element; a range's upper end is read again as the next element.
  bool AcceptsSet(size_t open, wchar_t c, size_t* next) const {
    const bool negated = open + 1 < m_length && m_pattern[open + 1] == L'!';
    const wchar_t folded = Fold(c);
    wchar_t previous = 0;
    for (size_t q = open + (negated ? 2 : 1);; ++q) {
      if (q == m_length) {
        *next = m_length;
        return true;
      }
      const wchar_t element = m_pattern[q];
      bool hit = false;
      if (element == L']') {
        *next = q + 1;
        return negated;
      }
      if (element == L'-') {
        if (q + 1 == m_length || m_pattern[q + 1] == L']') return false;
        const wchar_t high = m_pattern[q + 1];
        hit = Fold(previous) <= folded && folded <= Fold(high);
        previous = high;
      } else {
        previous = element;
        hit = Fold(element) == folded;
      }
      if (hit) {
        if (negated) return false;
        *next = PastClose(q + 1);
        return true;
      }
    }
  }

  LPCWSTR m_pattern;
  size_t m_length;
  BOOL m_caseSensitive;
};

}  // namespace

BOOL MatchPattern(LPCWSTR text, LPCWSTR pattern, BOOL caseSensitive) {
  if (pattern == nullptr) pattern = L"";
  if (text == nullptr) text = L"";
  const size_t patternLength = wcsnlen(pattern, kMaxMatchPatternLength + 1);
  if (patternLength > kMaxMatchPatternLength) return FALSE;
  const CPatternMatcher matcher(pattern, patternLength, caseSensitive);
  return matcher.Match(text, wcslen(text)) ? TRUE : FALSE;
}
