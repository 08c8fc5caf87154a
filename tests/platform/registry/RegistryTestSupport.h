#pragma once
// Small helpers shared by the registry tests.

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "tests/support/TempRegistry.h"

namespace quarnel::test {

// Closes a key when the test leaves its scope.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY* operator&() { return &key_; }
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

inline LONG CreateKey(HKEY root, const char* path, ScopedKey& key) {
  return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
}

inline LONG SetString(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

inline LONG SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The text of a string value read through the A function, or the error code as "error N".
inline std::string ReadString(HKEY key, const char* name) {
  char buffer[4096];
  DWORD size = sizeof buffer;
  DWORD type = 0;
  const LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (status != ERROR_SUCCESS) return "error " + std::to_string(status);
  return std::string(buffer, size > 0 && buffer[size - 1] == '\0' ? size - 1 : size);
}

class RegistryTest : public ::testing::Test {
 protected:
  TempRegistry registry_;
};

}  // namespace quarnel::test
