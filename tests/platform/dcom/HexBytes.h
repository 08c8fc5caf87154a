#pragma once
// Byte strings written as hex in tests; blanks and bars only separate fields for the reader.

#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace platform::dcom::test {

inline std::vector<BYTE> Hex(const std::string& text) {
  std::vector<BYTE> bytes;
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '|') digits.push_back(c);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace platform::dcom::test
