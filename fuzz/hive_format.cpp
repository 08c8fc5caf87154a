// Hive files are edited by hand and shared between processes: whatever bytes they hold, parsing
// must not crash, and what parses must format to a text that parses to the same text again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/HiveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::registry::KeyNode root;
  if (!platform::registry::ParseHive(std::string_view(reinterpret_cast<const char*>(data), size), root)) return 0;
  const std::string text = platform::registry::FormatHive(root);
  platform::registry::KeyNode again;
  if (!platform::registry::ParseHive(text, again) || platform::registry::FormatHive(again) != text) __builtin_trap();
  return 0;
}
