#pragma once
// Conversion between UTF-8 text and wide (wchar_t) text as std::string values, over
// MultiByteToWideChar and WideCharToMultiByte. Never fails: ill-formed UTF-8 and wide characters
// that are not Unicode scalar values become U+FFFD. Embedded zero characters are kept.

#include <string>
#include <string_view>

namespace platform::text {

std::string ToUtf8(std::wstring_view wide);
std::wstring ToWide(std::string_view utf8);

}  // namespace platform::text
