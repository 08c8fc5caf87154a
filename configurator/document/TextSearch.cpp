/*
 * Finds and replaces text by searching an upper-cased copy and then testing each hit against the
 * original. FindTextInString and ReplaceTextInString choose between bytes and wide characters, and
 * both end in FindAccepted, which applies match case and whole word. The copy must keep the length
 * of the text, since positions found in one are used in the other.
 */
#include "configurator/document/TextSearch.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <type_traits>

#include "platform/kernel/text.h"

namespace {

constexpr WORD kTypeBstr = 8;
constexpr WORD kTypeStr = 129;
constexpr WORD kTypeWstr = 130;
constexpr WORD kTypeByRef = 0x4000;

// The C.UTF-8 locale's LC_CTYPE carries Unicode's simple case mapping; without it only ASCII
// letters fold.
locale_t UnicodeCtype() {
  // Made on first use and kept for the life of the process; a null result is kept too, so a
  // missing locale is not looked for again.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

template <class Char>
bool IsAscii(Char c) {
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the comparison
  // without the cast.
  return static_cast<std::make_unsigned_t<Char>>(c) < 0x80;
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (!IsAscii(c)) return false;
  }
  return true;
}

// Text of ASCII characters only is matched as it stands, as its upper case is ASCII too and no
// other character upper-cases into ASCII there; any other text is matched as wide characters.
template <class Char>
Char UpperChar(Char c) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    const locale_t locale = UnicodeCtype();
    if (locale != static_cast<locale_t>(nullptr)) return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
  }
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <class Text>
Text UpperCased(const Text& text) {
  Text upper = text;
  for (auto& c : upper) c = UpperChar(c);
  return upper;
}

template <class Char>
bool IsDelimiter(Char c) {
  // strchr also finds the terminating zero, so 0 is excluded first. The ASCII test must precede
  // the narrowing: U+0120 would otherwise shrink to 0x20 and pass for a space. An underscore is no
  // delimiter, so "Tag" is not a whole word in "Tag_1".
  return c != 0 && IsAscii(c) && std::strchr(" \t\n\r.,:;()'\"?!`-+", static_cast<char>(c)) != nullptr;
}

template <class Char>
bool IsSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <class Text>
bool WholeWordAt(const Text& text, size_t length, size_t position) {
  if (length == text.size()) return true;
  // The position checks come first, so no character outside the text is read.
  if (position > 0 && !IsDelimiter(text[position - 1])) return false;
  return position + length >= text.size() || IsDelimiter(text[position + length]);
}

// The first accepted occurrence at or after from; npos for none. upperText and upperPattern are
// the upper-cased copies of text and pattern.
template <class Text>
size_t FindAccepted(const Text& text, const Text& upperText, const Text& pattern, const Text& upperPattern, size_t from,
                    BOOL matchCase, BOOL wholeWord) {
  // A rejected hit moves the search on by one character, not by the pattern's length, so
  // overlapping hits are tried as well. With match case, "Pump" in "pump Pump" is rejected at 0
  // and accepted at 5. The size check ends the search after an empty pattern was found at the
  // text's end.
  for (size_t at = upperText.find(upperPattern, from); at != Text::npos;
       at = at < upperText.size() ? upperText.find(upperPattern, at + 1) : Text::npos) {
    if (matchCase && text.compare(at, pattern.size(), pattern) != 0) continue;
    if (wholeWord && !WholeWordAt(text, pattern.size(), at)) continue;
    return at;
  }
  return Text::npos;
}

template <class Text>
bool Find(const Text& text, const Text& pattern, BOOL matchCase, BOOL wholeWord) {
  size_t first = 0;
  size_t last = pattern.size();
  while (first < last && IsSpace(pattern[first])) ++first;
  while (last > first && IsSpace(pattern[last - 1])) --last;
  // A pattern of white space only becomes empty here and follows the rule for empty patterns.
  const Text trimmed = pattern.substr(first, last - first);
  return FindAccepted(text, UpperCased(text), trimmed, UpperCased(trimmed), 0, matchCase, wholeWord) != Text::npos;
}

template <class Text>
int Replace(Text& text, const Text& pattern, const Text& replacement, BOOL matchCase, BOOL wholeWord) {
  const Text upperPattern = UpperCased(pattern);
  int count = 0;
  for (size_t at = FindAccepted(text, UpperCased(text), pattern, upperPattern, 0, matchCase, wholeWord);
       at != Text::npos;) {
    text.replace(at, pattern.size(), replacement);
    ++count;
    // The upper-cased copy is made anew because the replacement shifts what follows. Replacing "a"
    // by "aa" in "aba" hits 0, goes on from 2, hits 3 and ends with "aabaa" and a count of 2.
    at = FindAccepted(text, UpperCased(text), pattern, upperPattern, at + replacement.size(), matchCase, wholeWord);
  }
  return count;
}

}  // namespace

BOOL IsWholeWordAt(const std::wstring& text, const std::wstring& part, size_t position) {
  return WholeWordAt(text, part.size(), position) ? TRUE : FALSE;
}

BOOL IsTextVarType(WORD type) {
  // A by-reference type is judged by what it points to: 0x4008 becomes 8, a BSTR.
  const WORD base = (type & kTypeByRef) != 0 ? static_cast<WORD>(type & ~kTypeByRef) : type;
  return base == kTypeBstr || base == kTypeStr || base == kTypeWstr ? TRUE : FALSE;
}

BOOL FindTextInString(const std::string& text, const std::string& pattern, BOOL matchCase, BOOL wholeWord) {
  if (IsAscii(text) && IsAscii(pattern)) return Find(text, pattern, matchCase, wholeWord) ? TRUE : FALSE;
  return Find(platform::text::ToWide(text), platform::text::ToWide(pattern), matchCase, wholeWord) ? TRUE : FALSE;
}

int ReplaceTextInString(std::string& text, const std::string& pattern, const std::string& replacement, BOOL matchCase,
                        BOOL wholeWord) {
  // Replace depends on this: an empty pattern would match again after each insertion, and a loop
  // with a non-empty replacement would never end.
  if (pattern.empty()) return 0;
  // The replacement counts too, since it becomes part of the text that is searched again.
  if (IsAscii(text) && IsAscii(pattern) && IsAscii(replacement))
    return Replace(text, pattern, replacement, matchCase, wholeWord);
  std::wstring wide = platform::text::ToWide(text);
  const int count = Replace(wide, platform::text::ToWide(pattern), platform::text::ToWide(replacement), matchCase,
                            wholeWord);
  // Untouched text keeps its bytes, even ones that are not UTF-8.
  if (count > 0) text = platform::text::ToUtf8(wide);
  return count;
}
