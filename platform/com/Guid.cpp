// String forms of GUIDs: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper-case on output,
// either case accepted on input.

#include "platform/com/guid.h"

#include <cwchar>

#include "platform/com/objbase.h"

namespace {

constexpr int kGuidChars = 38;  // without the terminator

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on any other character.
bool ReadHex(LPCOLESTR text, int pos, int digits, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<std::uint64_t>(v);
  }
  return true;
}

bool ParseGuid(LPCOLESTR text, GUID& guid) {
  if (std::wcslen(text) != kGuidChars) return false;
  if (text[0] != L'{' || text[9] != L'-' || text[14] != L'-' || text[19] != L'-' || text[24] != L'-' ||
      text[37] != L'}')
    return false;
  std::uint64_t v = 0;
  if (!ReadHex(text, 1, 8, v)) return false;
  guid.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(text, 10, 4, v)) return false;
  guid.Data2 = static_cast<WORD>(v);
  if (!ReadHex(text, 15, 4, v)) return false;
  guid.Data3 = static_cast<WORD>(v);
  static constexpr int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, v)) return false;
    guid.Data4[i] = static_cast<BYTE>(v);
  }
  return true;
}

HRESULT StringFromGuidAlloc(REFGUID guid, LPOLESTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = nullptr;
  auto* buffer = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  StringFromGUID2(guid, buffer, kGuidChars + 1);
  *text = buffer;
  return S_OK;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
  if (buffer == nullptr || capacity < kGuidChars + 1) return 0;
  std::swprintf(buffer, static_cast<size_t>(capacity), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return kGuidChars + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  *clsid = GUID_NULL;
  if (text == nullptr) return S_OK;  // a null text names the null class, as on the original platform
  GUID parsed{};
  if (!ParseGuid(text, parsed)) return CO_E_CLASSSTRING;
  *clsid = parsed;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPGUID iid) {
  if (iid == nullptr) return E_INVALIDARG;
  *iid = GUID_NULL;
  if (text == nullptr) return S_OK;
  GUID parsed{};
  if (!ParseGuid(text, parsed)) return E_INVALIDARG;
  *iid = parsed;
  return S_OK;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return StringFromGuidAlloc(clsid, text); }

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromGuidAlloc(iid, text); }
