/*
 * Stores texts by id behind a mutex, translates them on loading and fills numbered inserts into
 * them. FormatResString takes its format from LoadResString, so the inserts go into the translated
 * text, which may order them differently.
 */
#include "platform/ui/core/StringTable.h"

#include <vector>

#include "platform/ui/core/ResourceCatalog.h"
#include "platform/ui/core/framework.h"

CStringTable::CStringTable() {
  Add({
      {AFX_IDS_OPENFILE, L"Open"},
      {AFX_IDS_ALLFILTER, L"All Files (*)"},
      {AFX_IDS_UNTITLED, L"Untitled"},
      {AFX_IDP_PARSE_INT, L"Enter an integer."},
      {AFX_IDP_PARSE_REAL, L"Enter a number."},
      {AFX_IDP_PARSE_INT_RANGE, L"Enter an integer between %1 and %2."},
      {AFX_IDP_PARSE_STRING_SIZE, L"Enter no more than %1 characters."},
      {AFX_IDP_PARSE_UINT, L"Enter a positive integer."},
  });
}

CStringTable& CStringTable::Instance() {
  static CStringTable table;
  return table;
}

void CStringTable::Set(UINT id, std::wstring_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_[id] = std::wstring(text);
}

BOOL CStringTable::Load(UINT id, std::wstring& text) const {
  {
    // The lock covers only the lookup and the copy. The catalog is called after its release, so a
    // slow translation does not hold up other threads using the table.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = texts_.find(id);
    if (found == texts_.end()) {
      text.clear();
      return FALSE;
    }
    text = found->second;
  }
  // Only a string the program has is translated: a catalog adds no texts of its own.
  TranslateResourceText("STRINGTABLE", std::to_string(id), text);
  return TRUE;
}

std::wstring LoadResString(UINT id) {
  std::wstring text;
  CStringTable::Instance().Load(id, text);
  return text;
}

std::wstring FormatString(std::wstring_view format, std::initializer_list<std::wstring_view> inserts) {
  const std::vector<std::wstring_view> values(inserts);
  std::wstring result;
  result.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] >= L'1' && format[i + 1] <= L'9') {
      const size_t index = static_cast<size_t>(format[i + 1] - L'1');
      // A number beyond the given inserts falls through, and its percent sign is copied as text:
      // with the inserts "1" and "9", "%1 to %2, %3" becomes "1 to 9, %3".
      if (index < values.size()) {
        // The insert goes straight to the result and is not scanned again, so a "%2" inside it
        // stays as it is.
        result += values[index];
        ++i;
        continue;
      }
    }
    result += format[i];
  }
  return result;
}

std::wstring FormatResString(UINT id, std::initializer_list<std::wstring_view> inserts) {
  return FormatString(LoadResString(id), inserts);
}
