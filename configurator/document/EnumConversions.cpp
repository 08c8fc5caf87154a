/*
 * Translates coded column values to texts and back. Each table is a vector indexed by code that
 * holds string ids, found under a key made of object type and column. The first Convert fills the
 * tables; later calls only look up. Texts are fetched by id at each conversion.
 */
#include "configurator/document/EnumConversions.h"

#include <cstdlib>
#include <strings.h>

#include "configurator/database/DatabaseStrings.h"
#include "configurator/database/UserException.h"
#include "configurator/database/ValueConversion.h"
#include "platform/automation/oleauto.h"
#include "platform/kernel/text.h"

namespace {

constexpr CEnumConversions::SCodeText kDigitalAlarmValue[] = {{0, 50341}, {1, 50340}};

}  // namespace

// Type 40500 and column "AlarmValue" give "40500.AlarmValue". The column's case matters.
std::string CEnumConversions::MakeKey(const std::string& column, int objectTypeId) {
  return std::to_string(objectTypeId) + "." + column;
}

void CEnumConversions::AddValue(const std::string& column, int objectTypeId, UINT code, UINT stringId) {
  std::vector<UINT>& table = m_tables[MakeKey(column, objectTypeId)];
  // Grows the table to reach the code and fills gaps with 0, which means no text: adding code 3 to
  // an empty table leaves 0 to 2 without one. Adding a code again replaces its id.
  if (table.size() <= code) table.resize(code + 1, 0);
  table[code] = stringId;
}

void CEnumConversions::AddTable(const std::string& column, int objectTypeId, const SCodeText* table, size_t count) {
  for (size_t i = 0; i < count; ++i) AddValue(column, objectTypeId, table[i].code, table[i].stringId);
}

void CEnumConversions::FillTables() { AddTable("AlarmValue", 40500, kDigitalAlarmValue); }

BOOL CEnumConversions::Convert(BOOL toText, VARIANT& value, const std::string& column, int objectTypeId) {
  // Filling waits until here because FillTables is virtual, and a derived class's version could
  // not be reached from the base constructor.
  if (!m_filled) {
    FillTables();
    m_filled = TRUE;
  }
  const auto found = m_tables.find(MakeKey(column, objectTypeId));
  if (value.vt == VT_EMPTY || found == m_tables.end()) return FALSE;
  const std::vector<UINT>& table = found->second;
  if (toText) {
    try {
      ConvertVariant(&value, VT_I4, true);
    } catch (const CUserException&) {
      // No number, so there is no code to look up; the column still counts as handled.
      return TRUE;
    }
    // In 64 bits: the absolute value of the lowest integer is no 32-bit number.
    const unsigned long long index = static_cast<unsigned long long>(std::llabs(static_cast<long long>(value.lVal)));
    // For the alarm value, -1 becomes index 1 and finds id 50340, while 2 lies past the table's
    // end and finds no text.
    if (index < table.size() && table[index] != 0) {
      const std::wstring text = platform::text::ToWide(DatabaseString(table[index]));
      VariantClear(&value);
      value.vt = VT_BSTR;
      value.bstrVal = SysAllocString(text.c_str());
    }
    return TRUE;
  }
  // Only a string can be matched against the texts; a value that is already a number stays as it
  // is.
  if (value.vt != VT_BSTR) return TRUE;
  const std::string text = platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
  // The search runs on after a match, so if two codes share a text, the higher one is the result.
  // The comparison uses the copy in text, so clearing value inside the loop does not disturb it.
  for (size_t code = 0; code < table.size(); ++code) {
    // Skips the gaps, which have no text to compare.
    if (table[code] == 0) continue;
    if (strcasecmp(DatabaseString(table[code]).c_str(), text.c_str()) != 0) continue;
    VariantClear(&value);
    value.vt = VT_I4;
    value.lVal = static_cast<LONG>(code);
  }
  return TRUE;
}
