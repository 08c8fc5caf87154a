#pragma once
// Buffer sizes of the text columns the runtime reads. Texts arrive as UTF-8, where a character
// may take four bytes, so a buffer holds four bytes per character of the column and the
// terminator: a non-ASCII name is never cut.

#include <cstddef>

inline constexpr size_t RecordTextBytes(size_t characters) { return characters * 4 + 1; }

// Name columns: 50 characters.
inline constexpr size_t kRecordNameBytes = RecordTextBytes(50);
// Long texts (message bodies, descriptions, labels): 255 characters.
inline constexpr size_t kRecordTextBytes = RecordTextBytes(255);
// Table and sequence names of the bookkeeping tables.
inline constexpr size_t kRecordTableNameBytes = RecordTextBytes(255);
