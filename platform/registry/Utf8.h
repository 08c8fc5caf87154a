#pragma once
// Conversion between UTF-8 text and wide (wchar_t, UTF-32) text for the registry and the trace, as
// std::string values over the kernel's MultiByteToWideChar and WideCharToMultiByte. Never fails:
// ill-formed UTF-8 and wide characters that are not Unicode scalar values become U+FFFD. Embedded
// zero characters are kept.

#include <string>
#include <string_view>

namespace platform::text {

std::string ToUtf8(std::wstring_view wide);
std::wstring ToWide(std::string_view utf8);

// Length of the valid UTF-8 sequence that starts at text[at], 0 when none starts there.
std::size_t ValidSequenceLength(std::string_view text, std::size_t at);

}  // namespace platform::text
