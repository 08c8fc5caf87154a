/*
 * Reads a data link file and turns its connection string into initialization properties. Load
 * reads the bytes, Parse decodes them and finds the string in the [oledb] section, and
 * ParseInitString splits it into the provider name and an ordered list of key and value pairs.
 * BuildInitProperties then converts those pairs to typed DBPROPs without changing the object. Each
 * Parse starts by clearing the earlier result, but a failure midway can leave the pairs read so
 * far.
 */
#include "platform/oledb/DataLinkFile.h"

#include <cwctype>
#include <fstream>

#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"
#include "platform/oledb/PropertyTable.h"
#include "platform/oledb/WideText.h"

namespace platform::oledb {

namespace {

// UTF-16LE to wide characters; false for an odd size or an unpaired surrogate.
bool DecodeUtf16(const unsigned char* bytes, size_t size, std::wstring& out) {
  // An even size also means that bytes[i + 1] below always exists.
  if (size % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < size; i += 2) {
    const char32_t unit = bytes[i] | (bytes[i + 1] << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= size) return false;
      const char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      out.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    } else {
      out.push_back(static_cast<wchar_t>(unit));
    }
  }
  return true;
}

// The byte order mark picks the encoding and is removed; without one the bytes are taken as UTF-8.
bool Decode(const unsigned char* bytes, size_t size, std::wstring& out) {
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return DecodeUtf16(bytes + 2, size - 2, out);
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  const std::string_view utf8(reinterpret_cast<const char*>(bytes), size);
  out = text::ToWide(utf8);
  // Ill-formed UTF-8 comes back changed from the round trip.
  return text::ToUtf8(out) == utf8;
}

}  // namespace

HRESULT CDataLinkFile::Load(const std::wstring& path) {
  std::ifstream file(text::ToUtf8(path), std::ios::binary);
  if (!file) return STG_E_FILENOTFOUND;
  // One byte more than the limit is requested, so that Parse can tell an oversized file from one
  // of exactly the maximum size.
  std::string bytes(kMaxFileSize + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return Parse(bytes.data(), bytes.size());
}

HRESULT CDataLinkFile::Parse(const void* bytes, size_t size) {
  provider_.clear();
  properties_.clear();
  std::wstring text;
  if (size > kMaxFileSize || !Decode(static_cast<const unsigned char*>(bytes), size, text)) return E_FAIL;
  if (text.find(L'\0') != std::wstring::npos) return E_FAIL;
  bool inSection = false;
  size_t start = 0;
  // When no newline is left, end is text.size() and start becomes one past it, which ends the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring_view line = Trim(std::wstring_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == L';') continue;
    if (line.front() == L'[') {
      // Any other heading switches the section off again, so lines below it are skipped.
      inSection = EqualsNoCase(line, L"[oledb]");
      continue;
    }
    // Only the first line of the section that is neither blank nor a comment is used.
    if (inSection) return ParseInitString(line);
  }
  return E_FAIL;
}

HRESULT CDataLinkFile::ParseInitString(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t equals = text.find(L'=', i);
    const size_t semicolon = text.find(L';', i);
    // No equals sign before the next semicolon: the piece must be blank, as in "a=1;;b=2", or the
    // string is refused.
    if (equals == std::wstring_view::npos || (semicolon != std::wstring_view::npos && semicolon < equals)) {
      if (!Trim(text.substr(i, semicolon == std::wstring_view::npos ? semicolon : semicolon - i)).empty()) return E_FAIL;
      if (semicolon == std::wstring_view::npos) break;
      i = semicolon + 1;
      continue;
    }
    const std::wstring key(Trim(text.substr(i, equals - i)));
    if (key.empty()) return E_FAIL;
    i = equals + 1;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    std::wstring value;
    if (i < text.size() && (text[i] == L'"' || text[i] == L'\'')) {
      const wchar_t quote = text[i++];
      for (;;) {
        if (i >= text.size()) return E_FAIL;
        if (text[i] == quote) {
          // A doubled quote stands for one quote character: "a;b""c" in double quotes yields
          // a;b"c, and the semicolon inside does not end the value.
          if (i + 1 < text.size() && text[i + 1] == quote) {
            value.push_back(quote);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value.push_back(text[i++]);
      }
      const size_t next = text.find(L';', i);
      // Only blanks may stand between the closing quote and the next semicolon.
      if (!Trim(text.substr(i, next == std::wstring_view::npos ? next : next - i)).empty()) return E_FAIL;
      i = next == std::wstring_view::npos ? text.size() : next + 1;
    } else {
      const size_t next = text.find(L';', i);
      // An unquoted value runs to the semicolon, so it may contain further equals signs: k=a=b
      // gives a=b.
      value = Trim(text.substr(i, next == std::wstring_view::npos ? next : next - i));
      i = next == std::wstring_view::npos ? text.size() : next + 1;
    }
    // A repeated Provider replaces the earlier one, while other repeated keys are all kept in
    // order.
    if (EqualsNoCase(key, L"Provider")) {
      provider_ = value;
    } else {
      properties_.emplace_back(key, value);
    }
  }
  return S_OK;
}

// On success the caller owns the VARIANTs in properties and has to clear them; on failure the
// vector comes back empty.
HRESULT CDataLinkFile::BuildInitProperties(std::vector<DBPROP>& properties) const {
  properties.clear();
  for (const auto& [key, value] : properties_) {
    const auto* description = FindInitProperty(key);
    // Keys without a known initialization property are skipped and do not cause an error.
    if (description == nullptr) continue;
    DBPROP property{};
    property.dwPropertyID = description->id;
    property.dwOptions = DBPROPOPTIONS_REQUIRED;
    VariantInit(&property.vValue);
    HRESULT hr = S_OK;
    // The mode is given as words, which ParseModeText turns into a number; a plain type change
    // could not do that.
    if (description->id == DBPROP_INIT_MODE) {
      const auto mode = ParseModeText(value);
      property.vValue.vt = VT_I4;
      property.vValue.lVal = mode.value_or(0);
      hr = mode ? S_OK : DISP_E_TYPEMISMATCH;
    } else {
      VARIANT text;
      VariantInit(&text);
      text.vt = VT_BSTR;
      text.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
      // Converts the text to the property's declared type; text that does not fit it fails the
      // whole call.
      hr = VariantChangeType(&property.vValue, &text, 0, description->type);
      VariantClear(&text);
    }
    if (FAILED(hr)) {
      // Clearing the vector alone would leak the strings that the finished VARIANTs own.
      for (auto& made : properties) VariantClear(&made.vValue);
      properties.clear();
      return DB_E_ERRORSOCCURRED;
    }
    // The vector's copy takes over what vValue owns, so property must not be cleared here.
    properties.push_back(property);
  }
  return S_OK;
}

}  // namespace platform::oledb
