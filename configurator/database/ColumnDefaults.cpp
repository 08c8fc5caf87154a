#include "configurator/database/ColumnDefaults.h"

#include <strings.h>

#include "platform/kernel/text.h"
#include "platform/oledb/Command.h"

namespace {

// The one column of a default's value.
struct CDefaultValueAccessor {
  VARIANT m_value;

  BEGIN_COLUMN_MAP(CDefaultValueAccessor)
  COLUMN_ENTRY(1, m_value)
  END_COLUMN_MAP()
};

bool IsAnyOf(const std::string& text, std::initializer_list<const char*> keywords) {
  for (const char* keyword : keywords) {
    if (strcasecmp(text.c_str(), keyword) == 0) return true;
  }
  return false;
}

}  // namespace

bool ParseBooleanDefault(const std::string& text, VARIANT* value) {
  const bool isTrue = IsAnyOf(text, {"True", "Yes"});
  if (!isTrue && !IsAnyOf(text, {"False", "No"})) return false;
  VariantClear(value);
  value->vt = VT_BOOL;
  value->boolVal = isTrue ? VARIANT_TRUE : VARIANT_FALSE;
  return true;
}

bool IsCurrentTimeDefault(const std::string& text) { return IsAnyOf(text, {"Date()+Time()", "Getdate()"}); }

bool ParseCurrentTimeDefault(const std::string& text, VARIANT* value) {
  if (!IsCurrentTimeDefault(text)) return false;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  now.wMilliseconds = 0;
  DATE date = 0;
  if (!SystemTimeToVariantTime(&now, &date)) return false;
  VariantClear(value);
  value->vt = VT_DATE;
  value->date = date;
  return true;
}

CComVariant EvaluateDefaultBySql(const std::string& defaultText, const CSession& session) {
  CComVariant result;
  CCommand<CAccessor<CDefaultValueAccessor>> command;
  const std::string text = "SELECT " + defaultText + " FROM DUAL";
  if (SUCCEEDED(command.Open(session, text.c_str(), nullptr, nullptr, DBGUID_READONLYSQL)) &&
      command.MoveNext() == S_OK)
    result = command.m_value;
  command.Close();
  return result;
}

CComVariant EvaluateDefaultValue(std::string defaultText, const CSession* session) {
  CComVariant value;
  if (defaultText.empty()) return value;
  const char first = defaultText.front(), last = defaultText.back();
  if ((first == '"' && last == '"') || (first == '\'' && last == '\'')) {
    defaultText.pop_back();
    if (!defaultText.empty()) defaultText.erase(0, 1);
    return CComVariant(platform::text::ToWide(defaultText).c_str());
  }
  if (ParseBooleanDefault(defaultText, &value) || ParseCurrentTimeDefault(defaultText, &value)) return value;
  const CComVariant text(platform::text::ToWide(defaultText).c_str());
  CComVariant number;
  if (SUCCEEDED(VariantChangeType(&number, &text, 0, VT_R8))) return text;
  return session != nullptr ? EvaluateDefaultBySql(defaultText, *session) : value;
}
