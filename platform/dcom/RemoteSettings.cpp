/*
 * Turns the registry values under a settings key into one settings record, and keeps remote users'
 * NT hashes in a separate key that is derived from the same settings key. Reading starts from the
 * record's defaults and replaces a field only when its value is present, of the right type and in
 * range, so a bad entry acts like a missing one. Account lookup, adding and removing build the
 * same path, so they have to be given the same settings key to meet. No state is held here between
 * calls; the registry is the only shared store.
 */
#include "platform/dcom/RemoteSettings.h"

#include "platform/kernel/text.h"

#include <cwctype>

#include "platform/registry/registry.h"

namespace platform::dcom {

namespace {

std::wstring AccountsKey(const std::wstring& settingsKey) { return L"SECURITY\\" + settingsKey + L"\\RemoteUsers"; }

// The type is checked after the read, so a false result can still leave value changed; callers use
// it only on true.
bool ReadDword(HKEY key, const wchar_t* name, DWORD* value) {
  DWORD type = 0;
  DWORD size = sizeof(*value);
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

bool ReadText(HKEY key, const wchar_t* name, std::wstring* value) {
  wchar_t text[4096] = {};
  DWORD type = 0;
  // One character is held back from the size offered, so the zeroed buffer stays terminated. Text
  // that does not fit fails the read, and the caller keeps its default.
  DWORD size = sizeof(text) - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_MULTI_SZ))
    return false;
  // The length comes from the stored bytes, so terminators stay in the text: SplitList treats them
  // as separators, and the bind address has them stripped.
  value->assign(text, size / sizeof(wchar_t));
  return true;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool IsListedUser(const std::vector<std::wstring>& users, const std::wstring& user) {
  for (const std::wstring& listed : users) {
    // An empty user name matches nothing, even if the list holds an empty entry.
    if (!user.empty() && SameName(listed, user)) return true;
  }
  return false;
}

// Names separated by commas or semicolons, or one per line.
std::vector<std::wstring> SplitList(const std::wstring& text) {
  std::vector<std::wstring> names;
  std::wstring name;
  // The added comma flushes the last name. " ann ; bob,,c d" gives "ann", "bob" and "c d": outer
  // spaces go, inner ones stay, empty names are dropped.
  for (wchar_t c : text + L',') {
    if (c == L',' || c == L';' || c == L'\0' || c == L'\n') {
      while (!name.empty() && name.back() == L' ') name.pop_back();
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else if (c != L' ' || !name.empty()) {
      name.push_back(c);
    }
  }
  return names;
}

SRemoteSettings ReadRemoteSettings(const std::wstring& settingsKey) {
  SRemoteSettings settings;
  HKEY key = nullptr;
  // Without the key the defaults are returned, with remote access disabled.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, settingsKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return settings;
  DWORD value = 0;
  settings.enabled = ReadDword(key, L"RemoteAccess", &value) && value == 1;
  settings.allowAnonymous = ReadDword(key, L"AllowAnonymousRemote", &value) && value == 1;
  // Zero or 70000 leaves 135 in place. The next setting does accept zero, which lets the system
  // choose the port.
  if (ReadDword(key, L"ResolverPort", &value) && value != 0 && value <= 0xFFFF) settings.resolverPort = static_cast<WORD>(value);
  if (ReadDword(key, L"RemotePort", &value) && value <= 0xFFFF) settings.remotePort = static_cast<WORD>(value);
  // Zero is refused because the resolver's sweeper waits this long between rounds and would
  // otherwise spin.
  if (ReadDword(key, L"PingPeriod", &value) && value != 0) settings.pingPeriodMs = value;
  std::wstring text;
  if (ReadText(key, L"RemoteBindAddress", &text)) {
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    settings.bindAddress.assign(text.begin(), text.end());
  }
  if (ReadText(key, L"RemoteAdminUsers", &text)) settings.adminUsers = SplitList(text);
  if (ReadText(key, L"RemoteCallbackAddresses", &text)) {
    for (const std::wstring& prefix : SplitList(text)) settings.callbackAddresses.push_back(platform::text::ToUtf8(prefix));
  }
  if (ReadText(key, L"CallbackUser", &text)) {
    const std::vector<std::wstring> names = SplitList(text);
    if (!names.empty()) settings.callbackUser = names.front();
  }
  RegCloseKey(key);
  return settings;
}

FindNtHash RemoteAccounts(const std::wstring& settingsKey) {
  const std::wstring path = AccountsKey(settingsKey);
  // The path is captured by value, so the function outlives this call. The key is opened at each
  // lookup, so account changes apply without a restart.
  return [path](const std::wstring& user, Digest16* hash) {
    if (user.empty() || user.find(L'\\') != std::wstring::npos) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(hash->size());
    // A longer value fails the read and a shorter one fails the size test, so only a full digest
    // counts as found.
    const bool found = RegQueryValueExW(key, user.c_str(), nullptr, &type, hash->data(), &size) == ERROR_SUCCESS &&
                       type == REG_BINARY && size == hash->size();
    RegCloseKey(key);
    return found;
  };
}

HRESULT SetRemoteUser(const std::wstring& settingsKey, const std::wstring& user, const std::wstring& password) {
  if (user.empty() || user.find(L'\\') != std::wstring::npos) return E_INVALIDARG;
  HKEY key = nullptr;
  // Creates the key for the first account and opens the existing one afterwards.
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, AccountsKey(settingsKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  const Digest16 hash = NtHash(password);
  rc = RegSetValueExW(key, user.c_str(), 0, REG_BINARY, hash.data(), static_cast<DWORD>(hash.size()));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT RemoveRemoteUser(const std::wstring& settingsKey, const std::wstring& user) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, AccountsKey(settingsKey).c_str(), 0, KEY_ALL_ACCESS, &key);
  // A missing key means that no account was ever stored, which is reported like a missing name.
  if (rc == ERROR_FILE_NOT_FOUND) return S_FALSE;
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  rc = RegDeleteValueW(key, user.c_str());
  RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) return S_FALSE;
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

}  // namespace platform::dcom
