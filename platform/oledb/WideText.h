#pragma once
// Small helpers on wide text shared by the data-link parser and the property names.

#include <string_view>

namespace platform::oledb {

// Equal ignoring case (towlower), as names of properties and providers compare.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
// Without blanks at either end.
std::wstring_view Trim(std::wstring_view text);

}  // namespace platform::oledb
