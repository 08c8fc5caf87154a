#pragma once
// The wildcard matcher of browse filters and event filters.
//
// The whole text must match the whole pattern. In the pattern "*" matches any run of characters
// (also none), "?" any one character, "#" one decimal digit, "[set]" one character of the set,
// "[!set]" one character not in it (a range "a-z" may stand inside a set), and any other
// character itself. Without caseSensitive both sides compare upper-cased ("#" tests the text as
// it is). An empty pattern matches only an empty text; a null text or pattern counts as empty.
//
// Malformed sets keep their established answers: a range without its upper end ("[a-", "[a-]")
// and "[]" never match, a set without its closing bracket ("[ab") accepts any one character and
// ends the pattern. Names and filters come from clients, so the matcher works without recursion
// in time proportional to text x pattern at worst, and refuses (answers FALSE to) patterns of more
// than kMaxMatchPatternLength characters.

#include <cstddef>

#include "platform/kernel/types.h"

inline constexpr size_t kMaxMatchPatternLength = 4096;

BOOL MatchPattern(LPCWSTR text, LPCWSTR pattern, BOOL caseSensitive);
