#pragma once
// UTF-8 checks of the hive format; the conversions themselves are the kernel's.

#include <string_view>

#include "platform/kernel/text.h"

namespace platform::text {

// Length of the valid UTF-8 sequence that starts at text[at], 0 when none starts there.
std::size_t ValidSequenceLength(std::string_view text, std::size_t at);

}  // namespace platform::text
