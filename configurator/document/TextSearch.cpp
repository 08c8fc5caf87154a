#include "configurator/document/TextSearch.h"

#include <cstring>

namespace {

std::string FoldAscii(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

bool IsSeparator(char c) { return c != '\0' && std::strchr(" \t\n\r.,:;()'\"?!`-+", c) != nullptr; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The first accepted occurrence at or after from in folded (the folded text); npos for none.
size_t FindAccepted(const std::string& text, const std::string& folded, const std::string& pattern,
                    const std::string& foldedPattern, size_t from, BOOL matchCase, BOOL wholeWords) {
  for (size_t at = folded.find(foldedPattern, from); at != std::string::npos;
       at = at < folded.size() ? folded.find(foldedPattern, at + 1) : std::string::npos) {
    if (matchCase && text.compare(at, pattern.size(), pattern) != 0) continue;
    if (wholeWords && !IsWholeWordAt(text, at, pattern.size())) continue;
    return at;
  }
  return std::string::npos;
}

}  // namespace

bool IsWholeWordAt(const std::string& text, size_t position, size_t length) {
  if (length == text.size()) return true;
  if (position > 0 && !IsSeparator(text[position - 1])) return false;
  return position + length >= text.size() || IsSeparator(text[position + length]);
}

BOOL FindTextInString(const std::string& text, const std::string& pattern, BOOL matchCase, BOOL wholeWords) {
  size_t first = 0;
  size_t last = pattern.size();
  while (first < last && IsSpace(pattern[first])) ++first;
  while (last > first && IsSpace(pattern[last - 1])) --last;
  const std::string trimmed = pattern.substr(first, last - first);
  return FindAccepted(text, FoldAscii(text), trimmed, FoldAscii(trimmed), 0, matchCase, wholeWords) !=
                 std::string::npos
             ? TRUE
             : FALSE;
}

int ReplaceTextInString(std::string& text, const std::string& pattern, const std::string& replacement, BOOL matchCase,
                        BOOL wholeWords) {
  if (pattern.empty()) return 0;
  const std::string foldedPattern = FoldAscii(pattern);
  int count = 0;
  std::string folded = FoldAscii(text);
  for (size_t at = FindAccepted(text, folded, pattern, foldedPattern, 0, matchCase, wholeWords);
       at != std::string::npos;) {
    text.replace(at, pattern.size(), replacement);
    ++count;
    folded = FoldAscii(text);
    at = FindAccepted(text, folded, pattern, foldedPattern, at + replacement.size(), matchCase, wholeWords);
  }
  return count;
}
