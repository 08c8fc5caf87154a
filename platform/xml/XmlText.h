#pragma once
// What XML 1.0 can carry, checked before a text is written or after one is read.

#include <string_view>

// Proper UTF-8 whose every character is an XML 1.0 Char: a C0 control other than tab, LF and CR,
// a surrogate, U+FFFE and U+FFFF are not.
bool IsXmlText(std::string_view text);
// An XML Name (letters, digits, ".", "-", "_", ":" and the other name characters; not beginning
// with a digit, "." or "-").
bool IsXmlName(std::string_view text);
