/*
 * Reads single values from the settings key and converts between wide text and the registry's
 * UTF-8. Each read opens its own chain of keys through Open, queries the last one and lets the
 * chain's destructor close them on every return path. Results are written only after all checks
 * have passed.
 */
#include "runtime/core/process/SettingsKey.h"

#include <cstring>
#include <vector>

#include "platform/kernel/system.h"
#include "platform/kernel/text.h"
#include "platform/registry/registry.h"

// The thread's ANSI code page is UTF-8.
std::string WideToAnsi(LPCWSTR text) { return text == nullptr ? std::string() : platform::text::ToUtf8(text); }

std::wstring AnsiToWide(const char* text, size_t bytes) {
  return text == nullptr ? std::wstring() : platform::text::ToWide(std::string_view(text, bytes));
}

// The chain of keys from HKEY_LOCAL_MACHINE down to the one read, closed in reverse order.
struct CSettingsKey::SOpenKey {
  HKEY keys[4] = {};
  int count = 0;
  // Needs at least one open key, which a successful Open ensures.
  HKEY Last() const { return keys[count - 1]; }
  ~SOpenKey() {
    while (count > 0) RegCloseKey(keys[--count]);
  }
};

CSettingsKey::CSettingsKey(const std::wstring& vendorName, const std::wstring& serverName)
    : m_vendor(WideToAnsi(vendorName.c_str())),
      m_server(WideToAnsi(serverName.c_str())),
      m_path("SOFTWARE\\" + m_vendor + "\\" + m_server) {}

LONG CSettingsKey::Open(LPCWSTR subKey, SOpenKey& key) const {
  const std::string levels[] = {"SOFTWARE", m_vendor, m_server, WideToAnsi(subKey)};
  // Without a subkey the fourth level, an empty string then, isn't opened.
  const int depth = subKey != nullptr ? 4 : 3;
  HKEY parent = HKEY_LOCAL_MACHINE;
  for (int i = 0; i < depth; ++i) {
    HKEY next = nullptr;
    const LONG rc = RegOpenKeyExA(parent, levels[i].c_str(), 0, KEY_READ, &next);
    if (rc != ERROR_SUCCESS) return rc;
    // Recorded at once, so a failure at a deeper level still gets this handle closed. The
    // predefined root is never in the chain and so isn't closed.
    key.keys[key.count++] = next;
    parent = next;
  }
  return ERROR_SUCCESS;
}

HRESULT CSettingsKey::ReadDword(LPCWSTR name, DWORD* value) const {
  if (name == nullptr || value == nullptr) return E_POINTER;
  SOpenKey key;
  if (Open(nullptr, key) != ERROR_SUCCESS) return E_FAIL;
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof(data);
  const LONG rc =
      RegQueryValueExA(key.Last(), WideToAnsi(name).c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(&data), &size);
  // The type is checked as well as the size, since four bytes of text or binary data would also
  // fit.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data)) return E_FAIL;
  *value = data;
  return S_OK;
}

HRESULT CSettingsKey::ReadString(LPCWSTR subKey, LPCWSTR name, DWORD capacityBytes, std::wstring* value) const {
  if (name == nullptr || value == nullptr) return E_POINTER;
  SOpenKey key;
  if (Open(subKey, key) != ERROR_SUCCESS) return E_FAIL;
  std::vector<char> buffer(capacityBytes);
  DWORD type = 0;
  DWORD size = capacityBytes;
  const LONG rc = RegQueryValueExA(key.Last(), WideToAnsi(name).c_str(), nullptr, &type,
                                   reinterpret_cast<LPBYTE>(buffer.data()), &size);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return E_FAIL;
  // A value without data has no last byte to test below: size - 1 would wrap around.
  if (size == 0) {
    value->clear();
    return S_OK;
  }
  // The size test comes first to keep the index inside the buffer; with a capacity of 0 the query
  // may succeed and report only the needed size. A stored "abc" has size 4 and its zero at index
  // 3, so a capacity of 260 admits 259 bytes of text.
  if (size > capacityBytes || buffer[size - 1] != '\0') return E_FAIL;
  *value = AnsiToWide(buffer.data(), strnlen(buffer.data(), size));
  return S_OK;
}
