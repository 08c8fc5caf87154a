/*
 * Collects the default texts of a table's columns and converts one to a binding's type on request.
 * Read fills the map from the schema rowset and has to run before Write, which finds the text by
 * the binding's ordinal and parses it on each call. Write returns false before it has changed
 * anything, so the value already in the record then stands.
 */
#include "runtime/configload/ColumnDefaults.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <optional>

#include "platform/kernel/text.h"
#include "platform/oledb/Restrictions.h"

namespace {

bool SameWord(const std::wstring& text, const wchar_t* word) {
  if (text.size() != std::wcslen(word)) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::towlower(text[i]) != std::towlower(word[i])) return false;
  return true;
}

// The text between the quotes of a quoted default, doubled quotes read as one.
std::optional<std::wstring> Unquoted(const std::wstring& text) {
  // The size test rejects a lone quote, which would otherwise count as both the opening and the
  // closing one.
  if (text.size() < 2 || (text.front() != L'"' && text.front() != L'\'') || text.back() != text.front())
    return std::nullopt;
  std::wstring inner;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    inner.push_back(text[i]);
    // Skips the second of two quotes after the first was copied: 'it''s' gives it's.
    if (text[i] == text.front() && text[i + 1] == text.front()) ++i;
  }
  return inner;
}

std::optional<double> Number(const std::wstring& text) {
  // -1 is the value of VARIANT_TRUE, so a Yes default on an integer column reads as -1 too.
  if (SameWord(text, L"Yes") || SameWord(text, L"True")) return -1.0;
  if (SameWord(text, L"No") || SameWord(text, L"False")) return 0.0;
  // Without this test an empty text would leave end on its terminating zero and read as 0.
  if (text.empty()) return std::nullopt;
  wchar_t* end = nullptr;
  const double value = std::wcstod(text.c_str(), &end);
  // wcstod stops at the first character it cannot use, so a rest, as in 12abc, means that the text
  // is no number.
  if (end == nullptr || *end != L'\0') return std::nullopt;
  return value;
}

template <class TValue>
void Put(BYTE* record, const DBBINDING& binding, TValue value) {
  // The size of TValue decides how many bytes are written, which is why callers cast to the
  // binding's exact type first.
  std::memcpy(record + binding.obValue, &value, sizeof(value));
}

}  // namespace

HRESULT CColumnDefaults::Read(const CSession& session, const std::wstring& table) {
  m_texts.clear();
  CColumns columns;
  HRESULT hr = columns.Open(session, nullptr, nullptr, table.c_str());
  while (SUCCEEDED(hr)) {
    columns.ClearRecord();
    hr = columns.MoveNext();
    // The end of the rowset is a success code other than S_OK. It leaves the loop here and is
    // returned as S_OK below.
    if (hr != S_OK) break;
    if (columns.m_bColumnHasDefault && columns.m_ColumnDefaultStatus == DBSTATUS_S_OK)
      m_texts[static_cast<DBORDINAL>(columns.m_nOrdinalPosition)] = columns.m_szColumnDefault;
  }
  if (FAILED(hr)) m_texts.clear();
  return FAILED(hr) ? hr : S_OK;
}

bool CColumnDefaults::Write(const DBBINDING& binding, BYTE* record) const {
  const auto found = m_texts.find(binding.iOrdinal);
  if (found == m_texts.end() || (binding.dwPart & DBPART_VALUE) == 0) return false;
  const std::wstring& text = found->second;
  if (binding.wType == DBTYPE_STR) {
    const std::optional<std::wstring> inner = Unquoted(text);
    if (!inner || binding.cbMaxLen == 0) return false;
    std::string bytes = platform::text::ToUtf8(*inner);
    // Keeps room for the terminating zero: with cbMaxLen 5, at most 4 bytes of text remain.
    bytes.resize(std::min<size_t>(bytes.size(), binding.cbMaxLen - 1));
    std::memcpy(record + binding.obValue, bytes.c_str(), bytes.size() + 1);
    return true;
  }
  const std::optional<double> number = Number(text);
  // A default beyond the binding's integers is no default of its column.
  if (!number || (binding.wType != DBTYPE_R8 && (*number < -2147483648.0 || *number > 2147483647.0))) return false;
  switch (binding.wType) {
    case DBTYPE_I4: Put(record, binding, static_cast<LONG>(*number)); return true;
    case DBTYPE_I2:
      // Checked before the cast, because converting a double outside the target's range is
      // undefined. A fraction is cut off: 2.7 becomes 2.
      if (*number < -32768.0 || *number > 32767.0) return false;
      Put(record, binding, static_cast<SHORT>(*number));
      return true;
    case DBTYPE_BOOL: Put(record, binding, static_cast<VARIANT_BOOL>(*number != 0 ? VARIANT_TRUE : VARIANT_FALSE)); return true;
    case DBTYPE_R8: Put(record, binding, *number); return true;
    default: return false;
  }
}
