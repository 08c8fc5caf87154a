#pragma once
// The trace's printf: wide formats read as on the platform the system was designed on, so %s and
// %c take wide text and %S, %hs, %hc narrow (UTF-8) text; %ls, %ws and %lc are wide too, and the
// size prefixes I64, I32 and I are understood. %n is never honoured: its argument is skipped and
// nothing is stored. A conversion it does not know is copied as it stands. The result is cut to
// maxChars characters, ending in "...".

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/kernel/types.h"

namespace platform::trace {

std::wstring FormatTraceText(LPCWSTR format, va_list args, std::size_t maxChars);

}  // namespace platform::trace
