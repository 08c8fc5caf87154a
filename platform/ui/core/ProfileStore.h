#pragma once
// An application's profile in the registry: values grouped in sections under
// <root>\Software\<registry key>\<profile name>\<section>. The framework's profile functions use
// it under HKEY_CURRENT_USER, the configurator's machine options under HKEY_LOCAL_MACHINE.
//
// Reading never creates a key; a missing key or value, or a value of another type, reads as the
// default (numbers are REG_DWORD of four bytes, texts REG_SZ or REG_EXPAND_SZ). Writing creates the
// keys it needs where the user may. Nothing is read or written while the registry key is empty.

#include <string>

#include "platform/kernel/types.h"
#include "platform/registry/registry.h"

class CProfileStore {
 public:
  CProfileStore(HKEY root, std::wstring registryKey, std::wstring profileName);

  UINT GetInt(LPCWSTR section, LPCWSTR entry, UINT defaultValue) const;
  // defaultValue null reads as empty.
  std::wstring GetString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) const;

  BOOL WriteInt(LPCWSTR section, LPCWSTR entry, UINT value) const;
  // entry null deletes the section with everything below it; value null deletes the value. A
  // deletion succeeds also when there was nothing to delete.
  BOOL WriteString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) const;

  enum class Access {
    Read,    // an existing key, for reading
    Change,  // an existing key, for changing and deleting values
    Create,  // created with the keys above it where missing
  };
  // The profile key (section null) or a section's key; null when it cannot be opened. The caller
  // closes it.
  HKEY OpenKey(LPCWSTR section, Access access) const;

 private:
  HKEY root_;
  std::wstring registryKey_;
  std::wstring profileName_;
};
