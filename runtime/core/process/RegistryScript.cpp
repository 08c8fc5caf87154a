/*
 * Applies a registration script to the registry or takes it back. Writing runs forward and stops
 * at the first error, leaving what was already written; removal runs backward and carries on past
 * errors.
 */
#include "runtime/core/process/RegistryScript.h"

namespace {

std::wstring ReplaceModule(std::wstring text, const std::wstring& modulePath) {
  static const std::wstring kModule = L"%MODULE%";
  // The search resumes behind the inserted path, so a path that itself contains the marker can't
  // loop. With "%MODULE% /x" and the path "C:\a.exe", the marker at 0 is replaced and the search
  // goes on from 8.
  for (size_t at = text.find(kModule); at != std::wstring::npos; at = text.find(kModule, at + modulePath.size()))
    text.replace(at, kModule.size(), modulePath);
  return text;
}

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

}  // namespace

HRESULT RegisterScript(HKEY root, const SRegistryScript& script, const std::wstring& modulePath) {
  for (const auto& entry : script) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, entry.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                              nullptr);
    if (rc != ERROR_SUCCESS) return FromWin32(rc);
    for (const auto& value : entry.values) {
      const std::wstring text = ReplaceModule(value.text, modulePath);
      rc = RegSetValueExW(key, value.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      // Leaves only the inner loop, so that the key is closed before the error is returned.
      if (rc != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return FromWin32(rc);
  }
  return S_OK;
}

HRESULT UnregisterScript(HKEY root, const SRegistryScript& script) {
  HRESULT result = S_OK;
  for (auto entry = script.rbegin(); entry != script.rend(); ++entry) {
    // Keys of the other two kinds are passed over: they go with their parent or stay.
    if (entry->removal != ERegistryRemoval::kWhole) continue;
    const LONG rc = RegDeleteTreeW(root, entry->path.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && result == S_OK) result = FromWin32(rc);
  }
  return result;
}
