#pragma once
// The text comparison of Find And Replace, on UTF-8 text. Case is folded for ASCII letters only,
// so a byte position in the folded copy is the same position in the text (folding other
// letters would change byte lengths and land replacements on the wrong bytes).

#include <string>

#include "platform/kernel/types.h"

// Whether the text holds the pattern, trimmed of white space at both ends first. An empty
// pattern is found everywhere (as a whole word only in a text of separators at its ends).
BOOL FindTextInString(const std::string& text, const std::string& pattern, BOOL matchCase, BOOL wholeWords);
// Replaces every accepted occurrence of the pattern (not trimmed) left to right, never inside a
// replacement already made; the number of replacements. An empty pattern replaces nothing.
int ReplaceTextInString(std::string& text, const std::string& pattern, const std::string& replacement, BOOL matchCase,
                        BOOL wholeWords);
// Whether the length bytes at position stand as a word: the text's ends or a separator on each side.
bool IsWholeWordAt(const std::string& text, size_t position, size_t length);
