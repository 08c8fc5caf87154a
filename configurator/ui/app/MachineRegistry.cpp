#include "configurator/ui/app/MachineRegistry.h"

#include "platform/ui/WinApp.h"

namespace {

CProfileStore Profile(HKEY root) {
  const CWinApp* app = AfxGetApp();
  return app != nullptr ? CProfileStore(root, app->GetRegistryKey(), app->GetProfileName())
                        : CProfileStore(root, L"", L"");
}

}  // namespace

CProfileStore UserProfile() { return Profile(HKEY_CURRENT_USER); }

CProfileStore MachineProfile() { return Profile(HKEY_LOCAL_MACHINE); }

UINT GetMachineAppInt(LPCWSTR section, LPCWSTR entry, int defaultValue) {
  // Four bytes of any type, as the machine's number has always been read. A shorter value takes
  // the default: the bytes it lacks would be left to chance.
  const HKEY key = MachineProfile().OpenKey(section, CProfileStore::Access::Read);
  if (key == nullptr) return static_cast<UINT>(defaultValue);
  DWORD value = 0;
  DWORD size = sizeof value;
  const LONG status = RegQueryValueExW(key, entry, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && size == sizeof value ? value : static_cast<UINT>(defaultValue);
}

std::wstring GetMachineAppString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) {
  return MachineProfile().GetString(section, entry, defaultValue);
}

BOOL WriteMachineAppInt(LPCWSTR section, LPCWSTR entry, int value) {
  return MachineProfile().WriteInt(section, entry, static_cast<UINT>(value));
}

BOOL WriteMachineAppString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  return MachineProfile().WriteString(section, entry, value);
}
