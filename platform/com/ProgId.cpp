// ProgIDs: HKEY_CLASSES_ROOT\<ProgID>\CLSID and HKEY_CLASSES_ROOT\CLSID\{...}\ProgID.

#include <cwchar>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/registry/registry.h"

namespace {

// The default value of a key under HKEY_CLASSES_ROOT, as a string; false when absent or not a string.
bool ReadClassesRootDefault(const std::wstring& subKey, std::wstring& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD bytes = 0;
  LONG rc = RegQueryValueExW(key, L"", nullptr, &type, nullptr, &bytes);
  std::vector<wchar_t> buffer;
  if (rc == ERROR_SUCCESS && type == REG_SZ) {
    buffer.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    rc = RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &bytes);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  value.assign(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
  return true;
}

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  *clsid = CLSID_NULL;
  std::wstring text;
  if (*progId == L'\0' || !ReadClassesRootDefault(std::wstring(progId) + L"\\CLSID", text)) return CO_E_CLASSSTRING;
  return CLSIDFromString(text.c_str(), clsid) == S_OK ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (progId == nullptr) return E_INVALIDARG;
  *progId = nullptr;
  OLECHAR guid[39];
  StringFromGUID2(clsid, guid, 39);
  std::wstring text;
  if (!ReadClassesRootDefault(std::wstring(L"CLSID\\") + guid + L"\\ProgID", text) || text.empty())
    return REGDB_E_CLASSNOTREG;
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  *progId = copy;
  return S_OK;
}
