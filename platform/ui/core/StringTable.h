#pragma once
// The string table: the program's texts keyed by their numeric ids, as its resources number them.
// One table for the process; the framework's own strings are in it from the start, and each layer
// of the program adds its texts once at start-up. A text added for an id that has one replaces it
// (a program may word the framework's strings its own way). Loading gives a text in the words of
// the installed resource catalog (ResourceCatalog.h) when it has one.
//
// Texts take inserts "%1" to "%9", filled by FormatString; a "%" not followed by the number of a
// given insert stays as it is.

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/kernel/types.h"

class CStringTable {
 public:
  struct Entry {
    UINT id;
    const wchar_t* text;
  };

  static CStringTable& Instance();

  template <size_t N>
  void Add(const Entry (&entries)[N]) {
    for (const Entry& entry : entries) Set(entry.id, entry.text);
  }
  void Set(UINT id, std::wstring_view text);

  // FALSE, text emptied, when the table has no such id.
  BOOL Load(UINT id, std::wstring& text) const;

 private:
  CStringTable();

  mutable std::mutex mutex_;
  std::unordered_map<UINT, std::wstring> texts_;
};

// The text of id, empty when the table has none.
std::wstring LoadResString(UINT id);

// format with "%1".."%9" replaced by the inserts.
std::wstring FormatString(std::wstring_view format, std::initializer_list<std::wstring_view> inserts);
// The same with the text of a string id as the format.
std::wstring FormatResString(UINT id, std::initializer_list<std::wstring_view> inserts);
