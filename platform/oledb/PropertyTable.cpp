/*
 * Holds the fixed table of data source properties, searches it by set and id or by description,
 * and turns a data link's mode text into a bit mask. The lookups scan the table in order and
 * return pointers into it, which stay valid for the whole run; null means no match.
 */
#include "platform/oledb/PropertyTable.h"

#include <charconv>
#include <cwctype>
#include <string>

#include "platform/oledb/WideText.h"

namespace platform::oledb {

namespace {

constexpr DBPROPFLAGS kInit = DBPROPFLAGS_DBINIT | DBPROPFLAGS_READ | DBPROPFLAGS_WRITE;
constexpr DBPROPFLAGS kInfo = DBPROPFLAGS_DATASOURCEINFO | DBPROPFLAGS_READ;

constexpr PropertyDescription kProperties[] = {
    {&DBPROPSET_DBINIT, DBPROP_AUTH_PASSWORD, VT_BSTR, kInit, L"Password"},
    {&DBPROPSET_DBINIT, DBPROP_AUTH_USERID, VT_BSTR, kInit, L"User ID"},
    {&DBPROPSET_DBINIT, DBPROP_INIT_DATASOURCE, VT_BSTR, kInit, L"Data Source"},
    {&DBPROPSET_DBINIT, DBPROP_INIT_HWND, VT_I8, kInit, L"Window Handle"},
    {&DBPROPSET_DBINIT, DBPROP_INIT_MODE, VT_I4, kInit, L"Mode"},
    {&DBPROPSET_DBINIT, DBPROP_INIT_PROMPT, VT_I2, kInit, L"Prompt"},
    {&DBPROPSET_DBINIT, DBPROP_INIT_PROVIDERSTRING, VT_BSTR, kInit, L"Extended Properties"},
    {&DBPROPSET_DBINIT, DBPROP_INIT_LCID, VT_I4, kInit, L"Locale Identifier"},
    {&DBPROPSET_DBINIT, DBPROP_INIT_OLEDBSERVICES, VT_I4, kInit, L"OLE DB Services"},
    {&DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERNAME, VT_BSTR, kInfo, L"Provider Name"},
    {&DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERFRIENDLYNAME, VT_BSTR, kInfo, L"Provider Friendly Name"},
    {&DBPROPSET_DATASOURCEINFO, DBPROP_PROVIDERVER, VT_BSTR, kInfo, L"Provider Version"},
};

}  // namespace

std::basic_string_view<PropertyDescription> KnownProperties() {
  return {kProperties, sizeof kProperties / sizeof kProperties[0]};
}

const PropertyDescription* FindProperty(REFGUID set, DBPROPID id) {
  for (const auto& property : kProperties) {
    // Set and id are compared together, since an id names a property only within its set.
    if (*property.set == set && property.id == id) return &property;
  }
  return nullptr;
}

const PropertyDescription* FindInitProperty(std::wstring_view description) {
  for (const auto& property : kProperties) {
    // Descriptions of the information set are passed over, so "Provider Name" finds nothing here
    // although the table has it.
    if (*property.set == DBPROPSET_DBINIT && EqualsNoCase(property.description, description)) return &property;
  }
  return nullptr;
}

std::optional<LONG> ParseModeText(std::wstring_view text) {
  static constexpr struct {
    const wchar_t* name;
    LONG value;
  } kModes[] = {{L"Read", DB_MODE_READ},
                {L"Write", DB_MODE_WRITE},
                {L"ReadWrite", DB_MODE_READWRITE},
                {L"Share Deny Read", DB_MODE_SHARE_DENY_READ},
                {L"Share Deny Write", DB_MODE_SHARE_DENY_WRITE},
                {L"Share Exclusive", DB_MODE_SHARE_EXCLUSIVE},
                {L"Share Deny None", DB_MODE_SHARE_DENY_NONE}};
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  // Only a leading digit selects the numeric form, so "-1" is taken as a name and refused.
  if (std::iswdigit(text.front())) {
    const std::string digits(text.begin(), text.end());
    LONG value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "16" gives 16, while "16 x" stops early and a number too
    // large for LONG sets error; both give nothing.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }
  LONG mode = 0;
  while (!text.empty()) {
    const size_t bar = text.find(L'|');
    // Without a bar, find gives npos and substr takes the rest as the last name. "Read | Write" is
    // trimmed to two names and gives DB_MODE_READ | DB_MODE_WRITE.
    const std::wstring_view name = Trim(text.substr(0, bar));
    bool known = false;
    for (const auto& entry : kModes) {
      if (EqualsNoCase(entry.name, name)) {
        mode |= entry.value;
        known = true;
      }
    }
    // One unknown name refuses the whole text, and so does an empty one in front of a bar, as in
    // "|Read".
    if (!known) return std::nullopt;
    text = bar == std::wstring_view::npos ? std::wstring_view() : text.substr(bar + 1);
  }
  return mode;
}

}  // namespace platform::oledb
