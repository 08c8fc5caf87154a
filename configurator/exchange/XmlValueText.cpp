#include "configurator/exchange/XmlValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/kernel/text.h"

namespace {

template <typename T>
std::string Shortest(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Currency is a count of ten-thousandths: exact, without trailing zeros.
std::string CurrencyText(LONGLONG units) {
  const bool negative = units < 0;
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(units) : units;
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

}  // namespace

bool FormatXmlValue(const VARIANT& value, std::string& text) {
  text.clear();
  switch (value.vt) {
    case VT_BSTR:
      text = platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
      return true;
    case VT_BOOL: text = value.boolVal != VARIANT_FALSE ? "1" : "0"; return true;
    case VT_I1: text = std::to_string(value.cVal); return true;
    case VT_UI1: text = std::to_string(value.bVal); return true;
    case VT_I2: text = std::to_string(value.iVal); return true;
    case VT_UI2: text = std::to_string(value.uiVal); return true;
    case VT_I4: text = std::to_string(value.lVal); return true;
    case VT_UI4: text = std::to_string(value.ulVal); return true;
    case VT_INT: text = std::to_string(value.intVal); return true;
    case VT_UINT: text = std::to_string(value.uintVal); return true;
    case VT_I8: text = std::to_string(value.llVal); return true;
    case VT_UI8: text = std::to_string(value.ullVal); return true;
    case VT_R4:
      if (!std::isfinite(value.fltVal)) return false;
      text = Shortest(value.fltVal);
      return true;
    case VT_R8:
      if (!std::isfinite(value.dblVal)) return false;
      text = Shortest(value.dblVal);
      return true;
    case VT_CY: text = CurrencyText(value.cyVal.int64); return true;
    case VT_DATE: {
      SYSTEMTIME time{};
      if (!VariantTimeToSystemTime(value.date, &time)) return false;
      char buffer[64];
      snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour,
               time.wMinute, time.wSecond);
      text = buffer;
      return true;
    }
    case VT_ARRAY | VT_UI1: {
      void* data = nullptr;
      LONG lower = 0, upper = -1;
      if (value.parray == nullptr || FAILED(SafeArrayGetLBound(value.parray, 1, &lower)) ||
          FAILED(SafeArrayGetUBound(value.parray, 1, &upper)) || FAILED(SafeArrayAccessData(value.parray, &data)))
        return false;
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const auto* bytes = static_cast<const unsigned char*>(data);
      for (LONG i = 0; i <= upper - lower; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
      }
      SafeArrayUnaccessData(value.parray);
      return true;
    }
    default:
      return false;
  }
}
