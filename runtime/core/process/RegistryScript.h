#pragma once
// Registration scripts: the keys and values a creatable class, the application id or the type
// library write under the classes root, and how each key goes again when the program is
// unregistered. "%MODULE%" in a value stands for the program's absolute path.

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

enum class ERegistryRemoval {
  kWithParent,  // written on registration, removed with the key above it
  kWhole,       // removed with everything below it
  kKept,        // never removed (shared keys such as CLSID and AppID)
};

struct SRegistryValue {
  std::wstring name;  // empty: the key's default value
  std::wstring text;
};

struct SRegistryKey {
  std::wstring path;  // below the classes root
  ERegistryRemoval removal;
  std::vector<SRegistryValue> values;
};

using SRegistryScript = std::vector<SRegistryKey>;

// Writes every key and value in script order; the first failure ends it and is answered.
HRESULT RegisterScript(HKEY root, const SRegistryScript& script, const std::wstring& modulePath);

// Removes the keys marked for removal, deepest first; keys already absent are no failure.
HRESULT UnregisterScript(HKEY root, const SRegistryScript& script);
