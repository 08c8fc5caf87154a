#pragma once
// Reads of the runtime's settings key HKEY_LOCAL_MACHINE\SOFTWARE\<vendor>\<server>.
//
// The key is opened read-only, one level at a time, anew for every read, and closed again, so a
// value written while the runtime runs is seen by the next read. Names are UTF-8 in the registry.

#include <string>

#include "platform/kernel/winerror.h"

class CSettingsKey {
 public:
  // Longest text under the settings key and under "Configuration", terminator included, in bytes.
  static constexpr DWORD kSettingsTextBytes = 1024;
  static constexpr DWORD kConfigurationTextBytes = 260;

  CSettingsKey(const std::wstring& vendorName, const std::wstring& serverName);

  // "SOFTWARE\<vendor>\<server>" in UTF-8.
  const std::string& Path() const { return m_path; }

  // S_OK with the value when it exists as REG_DWORD of four bytes; E_FAIL otherwise, *value untouched.
  HRESULT ReadDword(LPCWSTR name, DWORD* value) const;

  // A REG_SZ or REG_EXPAND_SZ (never expanded) that ends with its terminating zero and fits in
  // capacityBytes, under the settings key or its subkey (null: the key itself); the text up to its
  // first zero, an empty value as an empty text. E_FAIL otherwise, *value untouched.
  HRESULT ReadString(LPCWSTR subKey, LPCWSTR name, DWORD capacityBytes, std::wstring* value) const;

 private:
  struct SOpenKey;
  LONG Open(LPCWSTR subKey, SOpenKey& key) const;

  std::string m_vendor;
  std::string m_server;
  std::string m_path;
};

// UTF-8 from wide text and back (the runtime's "ANSI code page" conversions).
std::string WideToAnsi(LPCWSTR text);
std::wstring AnsiToWide(const char* text, size_t bytes);
