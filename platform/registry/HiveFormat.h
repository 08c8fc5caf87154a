#pragma once
// The text form of a hive file, readable and editable by hand:
//
//   Quarnel registry hive 1
//   [SOFTWARE\Brevant\Ardentis and Ardentis]
//   "ScanRate"=dword:00000032
//   @=sz:"default text\0"
//   "Data"=hex(3):01,02,ff
//
// Every key has a "[path]" line ("[]" for the hive's root), followed by its values. A value's name
// is "@" for the default value or a quoted text; text types (sz, expand_sz, multi_sz) show their
// bytes as a quoted text in which "\0" stands for a zero byte, so that a value set without its
// terminating zero stays without. Quoted texts escape \ " and control bytes, and every byte that is
// not valid UTF-8 as \xHH. Lines starting with ";" are comments.

#include <string>
#include <string_view>

#include "platform/registry/KeyNode.h"

namespace platform::registry {

std::string FormatHive(const KeyNode& root);

// Fills root (emptied first) from text; false, with root left empty, when the text is not a
// well-formed hive or goes beyond the limits of key depth and name lengths. Then *problem, when
// given, names the line and what is wrong with it.
bool ParseHive(std::string_view text, KeyNode& root, std::string* problem = nullptr);

}  // namespace platform::registry
