#pragma once
// The text matching of Find and Replace, on UTF-8 text. Without match case both sides are compared
// upper-cased by Unicode simple (one-to-one) case mapping, character by character, so a position in
// the upper-cased copy is the same position in the text ("Tür 1" is found with "TÜR"); mappings
// that change a character's length (German sharp s to "SS") are not made.

#include <string>

#include "platform/kernel/types.h"

// Whether the text holds the pattern, trimmed of white space at both ends first. An empty
// pattern is found at every position (as a whole word only where delimiters stand around it).
BOOL FindTextInString(const std::string& text, const std::string& pattern, BOOL matchCase, BOOL wholeWord);
// Replaces every accepted occurrence of the pattern (not trimmed) left to right, never inside a
// replacement already made; the number of replacements. An empty pattern replaces nothing.
int ReplaceTextInString(std::string& text, const std::string& pattern, const std::string& replacement, BOOL matchCase,
                        BOOL wholeWord);
// Whether part, found at that character position of the text, stands as a whole word: the whole
// text, or a delimiter (or the text's end) on each side.
BOOL IsWholeWordAt(const std::wstring& text, const std::wstring& part, size_t position);
// Whether a VARIANT or binding type holds text (BSTR, STR, WSTR, also by reference).
BOOL IsTextVarType(WORD type);
