#pragma once
// The properties a data source knows: their set, id, type, flags and description. The
// descriptions are also the keys of a data-link file's initialisation string ("Data Source",
// "User ID", ...), so one table serves both.

#include <optional>
#include <string_view>

#include "platform/oledb/oledb.h"

namespace platform::oledb {

struct PropertyDescription {
  const GUID* set;
  DBPROPID id;
  VARTYPE type;
  DBPROPFLAGS flags;
  const wchar_t* description;
};

// Every property, the initialisation ones first.
std::basic_string_view<PropertyDescription> KnownProperties();
const PropertyDescription* FindProperty(REFGUID set, DBPROPID id);
// By description, ignoring case: the initialisation property a data-link key names.
const PropertyDescription* FindInitProperty(std::wstring_view description);

// The value of a "Mode" text of a data link: a number, or names joined by "|" ("ReadWrite|Share
// Deny None"); nothing for an unknown name.
std::optional<LONG> ParseModeText(std::wstring_view text);

}  // namespace platform::oledb
