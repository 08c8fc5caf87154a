#pragma once
// Reads and plants registry values by full path for the option and profile tests.

#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace quarnel::test {

struct RegistryValue {
  DWORD type;
  std::string data;  // as stored: UTF-8 text with its terminator, or the raw bytes
};

bool KeyExists(HKEY root, const std::string& path);
std::optional<RegistryValue> ReadValue(HKEY root, const std::string& path, const std::string& name);
// The value's text when it is a REG_SZ, else nothing.
std::optional<std::string> ReadText(HKEY root, const std::string& path, const std::string& name);
// The value's number when it is a REG_DWORD, else nothing.
std::optional<DWORD> ReadDword(HKEY root, const std::string& path, const std::string& name);
// How many values the key and the keys below it hold (0 when it does not exist).
size_t CountValues(HKEY root, const std::string& path);

void WriteValue(HKEY root, const std::string& path, const std::string& name, DWORD type, const std::string& data);
void WriteText(HKEY root, const std::string& path, const std::string& name, const std::string& text);
void WriteDword(HKEY root, const std::string& path, const std::string& name, DWORD value);

}  // namespace quarnel::test
