/*
 * Reads, counts and writes registry values for tests, addressing each by root, path and name. Each
 * call opens the key afresh and closes it on return, so no handle is shared between calls. The
 * typed readers and writers go through one raw reader and one raw writer, which carry data as a
 * byte string. Reads report a missing key or value as an empty result, while a failed write fails
 * the running test.
 */
#include "tests/support/ui/RegistryProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quarnel::test {

namespace {

class Key {
 public:
  Key(HKEY root, const std::string& path, bool create) {
    // Creating also opens a key that already exists, keeping its values. The other branch asks
    // only for read access and never creates, so probing a path leaves it as it was.
    status_ = create ? RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                       nullptr, &key_, nullptr)
                     : RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key_);
  }
  ~Key() {
    if (status_ == ERROR_SUCCESS) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool Open() const { return status_ == ERROR_SUCCESS; }
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LONG status_;
};

}  // namespace

bool KeyExists(HKEY root, const std::string& path) { return Key(root, path, false).Open(); }

std::optional<RegistryValue> ReadValue(HKEY root, const std::string& path, const std::string& name) {
  const Key key(root, path, false);
  if (!key.Open()) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer, this call only reports the size, which then sizes the string for the second
  // call.
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::string data(size, '\0');
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size);
  return RegistryValue{type, data};
}

std::optional<std::string> ReadText(HKEY root, const std::string& path, const std::string& name) {
  const auto value = ReadValue(root, path, name);
  if (!value || value->type != REG_SZ) return std::nullopt;
  std::string text = value->data;
  // Drops one stored terminator: the three bytes of "ab" plus null become "ab". Text stored
  // without one is kept whole.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<DWORD> ReadDword(HKEY root, const std::string& path, const std::string& name) {
  const auto value = ReadValue(root, path, name);
  // The size check keeps the copy below within the data.
  if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD)) return std::nullopt;
  DWORD number = 0;
  std::memcpy(&number, value->data.data(), sizeof number);
  return number;
}

size_t CountValues(HKEY root, const std::string& path) {
  const Key key(root, path, false);
  if (!key.Open()) return 0;
  DWORD subkeys = 0;
  DWORD values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  size_t count = values;
  char name[256];
  for (DWORD i = 0; i < subkeys; ++i) {
    // Reset on every pass, because the call overwrites it with the length of the name found.
    DWORD chars = sizeof name;
    if (RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
      count += CountValues(root, path + "\\" + name);
  }
  return count;
}

void WriteValue(HKEY root, const std::string& path, const std::string& name, DWORD type, const std::string& data) {
  const Key key(root, path, true);
  // A failed assertion returns from this function only; the calling test carries on.
  ASSERT_TRUE(key.Open()) << path;
  ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

void WriteText(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
  // The extra byte stores the terminator, so "ab" is written as three bytes.
  WriteValue(root, path, name, REG_SZ, std::string(text.c_str(), text.size() + 1));
}

void WriteDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
  WriteValue(root, path, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

}  // namespace quarnel::test
