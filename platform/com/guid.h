#pragma once
// Globally unique identifiers of interfaces and classes.

#include <cstring>
#include <functional>

#include "platform/kernel/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr const GUID& IID_NULL = GUID_NULL;
inline constexpr const GUID& CLSID_NULL = GUID_NULL;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>()(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};

// String forms "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (implemented in platform/com).
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);  // characters written with the terminator, 0 if too small
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);            // CO_E_CLASSSTRING for a malformed text
HRESULT IIDFromString(LPCOLESTR text, LPGUID iid);
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);           // task memory, freed by the caller
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
