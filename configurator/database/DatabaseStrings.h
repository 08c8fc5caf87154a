#pragma once
// The string table of the database layer: its messages, the names of the schema's object types,
// group roots and list headers, keyed by the ids the schema and the messages use. Texts the
// layer does not hold come from the application (IDatabaseUIServices::LoadString), else from the
// process's string table, where the layers above add theirs.

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

// An update found no row: another program has deleted it.
inline constexpr UINT IDS_ROW_GONE = 50048;
// A new row's parent is gone: another program has deleted it.
inline constexpr UINT IDS_PARENT_GONE = 50049;
// An object a row refers to is gone (%1: its type name): another program has deleted it.
inline constexpr UINT IDS_REFERENCE_GONE = 50047;

// The text of a string id; false (text emptied) when no table has it.
bool LoadDatabaseString(UINT id, std::string& text);
// The text of a string id, empty when there is none.
std::string DatabaseString(UINT id);

// The string id's text with %1, %2 and %3 replaced by the inserts in order (missing ones by
// nothing); empty when the id has no text.
std::string FormatDatabaseString(UINT id, std::initializer_list<std::string> inserts = {});
// The same over a text already loaded.
std::string FormatInserts(const std::string& text, const std::vector<std::string>& inserts);
std::string FormatInserts(const std::string& text, std::initializer_list<std::string> inserts);
