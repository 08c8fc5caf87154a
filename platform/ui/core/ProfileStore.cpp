/*
 * Reads and writes registry values under a path built from the root, the two names given to the
 * constructor and a section. Each read or write opens its own key through OpenKey and closes it
 * before returning, so no handle is kept between calls. The readers turn a failure into the
 * caller's default, while the writers answer with a BOOL.
 */
#include "platform/ui/core/ProfileStore.h"

#include <memory>
#include <vector>

namespace {

// Closes the key on whichever return path a KeyPtr leaves scope; unique_ptr does not call it for a
// null key.
struct KeyCloser {
  void operator()(HKEY__* key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<HKEY__, KeyCloser>;

}  // namespace

CProfileStore::CProfileStore(HKEY root, std::wstring registryKey, std::wstring profileName)
    : root_(root), registryKey_(std::move(registryKey)), profileName_(std::move(profileName)) {}

HKEY CProfileStore::OpenKey(LPCWSTR section, Access access) const {
  // An empty name would leave a level out of the path. With null from here, reads give their
  // default and writing a value gives FALSE.
  if (registryKey_.empty() || profileName_.empty()) return nullptr;
  std::wstring path = L"Software\\" + registryKey_ + L"\\" + profileName_;
  if (section != nullptr) path += std::wstring(L"\\") + section;
  const REGSAM rights = access == Access::Read ? KEY_READ : KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
  HKEY key = nullptr;
  const LONG status = access == Access::Create ? RegCreateKeyExW(root_, path.c_str(), 0, nullptr,
                                                                 REG_OPTION_NON_VOLATILE, rights, nullptr, &key, nullptr)
                                               : RegOpenKeyExW(root_, path.c_str(), 0, rights, &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

UINT CProfileStore::GetInt(LPCWSTR section, LPCWSTR entry, UINT defaultValue) const {
  const KeyPtr key(OpenKey(section, Access::Read));
  if (!key) return defaultValue;
  DWORD value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  // Data longer than four bytes makes the query itself fail, and shorter data is caught by the
  // size test.
  if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return defaultValue;
  return value;
}

std::wstring CProfileStore::GetString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) const {
  const std::wstring fallback = defaultValue != nullptr ? defaultValue : L"";
  const KeyPtr key(OpenKey(section, Access::Read));
  if (!key) return fallback;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return fallback;
  // Registry strings may be stored without a terminating null, hence one extra zeroed element: 10
  // bytes with a two-byte wchar_t are 5 characters, and the buffer holds 6.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
      ERROR_SUCCESS)
    return fallback;
  // size now holds the bytes read; wcsnlen stops at the first null or at that count, so a stored
  // terminator stays out of the result.
  return std::wstring(text.data(), wcsnlen(text.data(), size / sizeof(wchar_t)));
}

BOOL CProfileStore::WriteInt(LPCWSTR section, LPCWSTR entry, UINT value) const {
  const KeyPtr key(OpenKey(section, Access::Create));
  if (!key) return FALSE;
  const DWORD data = value;
  return RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
         ERROR_SUCCESS;
}

BOOL CProfileStore::WriteString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) const {
  if (entry == nullptr || value == nullptr) {
    const KeyPtr key(OpenKey(entry == nullptr ? nullptr : section, Access::Change));
    if (!key) return TRUE;
    // A section is deleted from its parent, which is why OpenKey was given a null section for that
    // case.
    const LONG status = entry == nullptr ? RegDeleteTreeW(key.get(), section) : RegDeleteValueW(key.get(), entry);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
  }
  const KeyPtr key(OpenKey(section, Access::Create));
  if (!key) return FALSE;
  const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS;
}
