#include "configurator/database/StatementValues.h"

#include "configurator/database/ParameterList.h"
#include "configurator/database/SqlLiteral.h"

bool CStatementValues::IsParameterValue(const VARIANT& value) {
  return value.vt == VT_DATE || value.vt == VT_R8 || value.vt == VT_R4 ||
         (value.vt == VT_BSTR && SysStringLen(value.bstrVal) > 0);
}

std::string CStatementValues::Bind(const VARIANT& value) {
  VARIANT bound = value;
  // What the literal of an empty text and of a currency would store: NULL and a real.
  if (value.vt == VT_BSTR && SysStringLen(value.bstrVal) == 0) {
    bound.vt = VT_EMPTY;
  } else if (value.vt == VT_CY) {
    bound.vt = VT_R8;
    bound.dblVal = static_cast<double>(value.cyVal.int64) / 10000.0;
  }
  m_bound.push_back(bound);
  return "?";
}

std::string CStatementValues::Mark(const VARIANT& value, DBTYPE type) {
  if (m_parameters == nullptr) return Bind(value);
  if (!IsParameterValue(value)) return FormatValue(value);
  AddParameter(*m_parameters, value, type);
  return "?";
}

std::string CStatementValues::Key(const VARIANT& value) {
  return m_parameters == nullptr ? Bind(value) : FormatValue(value);
}
