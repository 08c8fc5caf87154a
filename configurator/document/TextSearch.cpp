#include "configurator/document/TextSearch.h"

#include <locale.h>
#include <wctype.h>

#include <cwchar>

#include "platform/kernel/text.h"

namespace {

constexpr WORD kTypeBstr = 8;
constexpr WORD kTypeStr = 129;
constexpr WORD kTypeWstr = 130;
constexpr WORD kTypeByRef = 0x4000;

// The C.UTF-8 locale's LC_CTYPE carries Unicode's simple case mapping; without it only ASCII
// letters fold.
locale_t UnicodeCtype() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

std::wstring UpperCased(const std::wstring& text) {
  const locale_t locale = UnicodeCtype();
  std::wstring upper = text;
  for (wchar_t& c : upper) {
    if (locale != static_cast<locale_t>(nullptr)) {
      c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
    } else if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  return upper;
}

bool IsDelimiter(wchar_t c) { return c != L'\0' && std::wcschr(L" \t\n\r.,:;()'\"?!`-+", c) != nullptr; }

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r'; }

// The first accepted occurrence at or after from; npos for none. upperText and upperPattern are
// the upper-cased copies of text and pattern.
size_t FindAccepted(const std::wstring& text, const std::wstring& upperText, const std::wstring& pattern,
                    const std::wstring& upperPattern, size_t from, BOOL matchCase, BOOL wholeWord) {
  for (size_t at = upperText.find(upperPattern, from); at != std::wstring::npos;
       at = at < upperText.size() ? upperText.find(upperPattern, at + 1) : std::wstring::npos) {
    if (matchCase && text.compare(at, pattern.size(), pattern) != 0) continue;
    if (wholeWord && !IsWholeWordAt(text, pattern, at)) continue;
    return at;
  }
  return std::wstring::npos;
}

}  // namespace

BOOL IsWholeWordAt(const std::wstring& text, const std::wstring& part, size_t position) {
  if (part.size() == text.size()) return TRUE;
  if (position > 0 && !IsDelimiter(text[position - 1])) return FALSE;
  return position + part.size() >= text.size() || IsDelimiter(text[position + part.size()]) ? TRUE : FALSE;
}

BOOL IsTextVarType(WORD type) {
  const WORD base = (type & kTypeByRef) != 0 ? static_cast<WORD>(type & ~kTypeByRef) : type;
  return base == kTypeBstr || base == kTypeStr || base == kTypeWstr ? TRUE : FALSE;
}

BOOL FindTextInString(const std::string& text, const std::string& pattern, BOOL matchCase, BOOL wholeWord) {
  const std::wstring wide = platform::text::ToWide(pattern);
  size_t first = 0;
  size_t last = wide.size();
  while (first < last && IsSpace(wide[first])) ++first;
  while (last > first && IsSpace(wide[last - 1])) --last;
  const std::wstring trimmed = wide.substr(first, last - first);
  const std::wstring wideText = platform::text::ToWide(text);
  return FindAccepted(wideText, UpperCased(wideText), trimmed, UpperCased(trimmed), 0, matchCase, wholeWord) !=
                 std::wstring::npos
             ? TRUE
             : FALSE;
}

int ReplaceTextInString(std::string& text, const std::string& pattern, const std::string& replacement, BOOL matchCase,
                        BOOL wholeWord) {
  if (pattern.empty()) return 0;
  const std::wstring widePattern = platform::text::ToWide(pattern);
  const std::wstring upperPattern = UpperCased(widePattern);
  const std::wstring wideReplacement = platform::text::ToWide(replacement);
  std::wstring wideText = platform::text::ToWide(text);
  int count = 0;
  for (size_t at = FindAccepted(wideText, UpperCased(wideText), widePattern, upperPattern, 0, matchCase, wholeWord);
       at != std::wstring::npos;) {
    wideText.replace(at, widePattern.size(), wideReplacement);
    ++count;
    at = FindAccepted(wideText, UpperCased(wideText), widePattern, upperPattern, at + wideReplacement.size(),
                      matchCase, wholeWord);
  }
  // Untouched text keeps its bytes, even ones that are not UTF-8.
  if (count > 0) text = platform::text::ToUtf8(wideText);
  return count;
}
