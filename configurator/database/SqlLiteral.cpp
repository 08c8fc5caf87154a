#include "configurator/database/SqlLiteral.h"

#include <charconv>
#include <cmath>
#include <cwchar>

#include "configurator/database/OLEDBException.h"
#include "configurator/database/ValueConversion.h"
#include "platform/com/ComVariant.h"
#include "platform/kernel/text.h"

namespace {

[[noreturn]] void Refuse(const VARIANT& value) {
  ThrowOleDbException(nullptr, GUID_NULL, 50019, {GetVarTypeName(value.vt), "SQL", ""});
}

std::string FixedReal(const VARIANT& value, double number) {
  if (!std::isfinite(number)) Refuse(value);
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 15);
  if (written.ec != std::errc()) Refuse(value);
  return std::string(buffer, written.ptr);
}

bool IsNumber(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string QuoteText(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string FormatValue(const VARIANT& value) {
  if (value.vt & VT_ARRAY) return std::string();
  switch (value.vt) {
    case VT_EMPTY:
      return "NULL";
    case VT_BSTR: {
      const UINT length = SysStringLen(value.bstrVal);
      if (length == 0) return "NULL";
      if (std::wmemchr(value.bstrVal, L'\0', length) != nullptr) Refuse(value);
      return QuoteText(platform::text::ToUtf8(std::wstring_view(value.bstrVal, length)));
    }
    case VT_R4:
      return FixedReal(value, value.fltVal);
    case VT_R8:
      return FixedReal(value, value.dblVal);
    case VT_DATE:
    case VT_CY: {
      CComVariant real;
      if (FAILED(VariantChangeType(&real, &value, 0, VT_R8))) Refuse(value);
      return FixedReal(value, real.dblVal);
    }
    case VT_BOOL:
      return value.boolVal != 0 ? "-1" : "0";
    default:
      break;
  }
  if (!IsNumber(value.vt)) Refuse(value);
  CComVariant text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) Refuse(value);
  return platform::text::ToUtf8(std::wstring_view(text.bstrVal, SysStringLen(text.bstrVal)));
}

bool VariantEquals(const VARIANT& left, const VARIANT& right) {
  if (left.vt != right.vt) return false;
  switch (left.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    // The kinds most columns hold, compared as they are: a row write compares every column.
    case VT_I2:
    case VT_BOOL:
      return left.iVal == right.iVal;
    case VT_I4:
      return left.lVal == right.lVal;
    case VT_UI1:
      return left.bVal == right.bVal;
    case VT_BSTR: {
      const UINT length = SysStringLen(left.bstrVal);
      return length == SysStringLen(right.bstrVal) &&
             (length == 0 || std::wmemcmp(left.bstrVal, right.bstrVal, length) == 0);
    }
    default:
      return VarCmp(const_cast<VARIANT*>(&left), const_cast<VARIANT*>(&right), 0, 0) == VARCMP_EQ;
  }
}
