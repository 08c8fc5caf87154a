#pragma once
// The runtime's alarm message format ("DefaultAlarmMessageFormat"): a pattern that puts the data
// item's message prefix for the first "%s" and the definition's text for the second, "%" for "%%",
// and copies every other character. It is never handed to a printf-style formatter: a pattern with
// any other conversion, a lone "%" or a third "%s" is not safe and the default takes its place.

#include <string>

#include "platform/kernel/types.h"

inline constexpr wchar_t kDefaultAlarmMessageFormat[] = L"%s %s";

// Room a message has beyond its prefix and its body.
inline constexpr size_t kAlarmMessageExtraLength = 240;

bool IsSafeAlarmMessageFormat(LPCWSTR format);

// The message of format (the default when it is not safe), cut after length(prefix) +
// length(body) + kAlarmMessageExtraLength characters.
std::wstring FormatAlarmMessage(LPCWSTR format, const std::wstring& prefix, const std::wstring& body);
