/*
 * Converts variants to the text of XML values and back. FormatXmlValue writes a value by its
 * variant type; ParseXmlValue reads text by its schema type, checking the form with
 * IsValidXdrValue before the helpers take it apart. Neither direction keeps the exact variant
 * type: small integers come back as 32-bit ones and currency text as a double. Byte arrays are
 * written as hex digits, and reading them takes a second step, HexTextToBytes, on the parsed
 * string.
 */
#include "configurator/exchange/XmlValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/kernel/text.h"

namespace {

// Gives the fewest digits that read back to the same value of type T. Called with the float
// itself, 0.1f becomes "0.1"; widened to double first, it would show the float's rounding error.
// The buffer exceeds the longest shortest form of a double, so the result code is not looked at.
template <typename T>
std::string Shortest(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Currency is a count of ten-thousandths: exact, without trailing zeros.
std::string CurrencyText(LONGLONG units) {
  const bool negative = units < 0;
  // Negating as unsigned also works for the smallest LONGLONG, whose negative does not fit the
  // signed type.
  const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(units) : units;
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  // Adding 10000 keeps the leading zeros. For -10500 units the remainder 500 becomes "10500", then
  // "0500", then "05", and the result is "-1.05".
  std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

template <typename T>
bool ReadNumber(std::string_view text, T& number) {
  // from_chars takes no "+"; the data type checked the rest of the form.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "12x" fails, and so does a number outside the range of T.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads exactly count digits; a non-digit or a text that ends too soon gives -1, not a partial
// value.
int Digits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return at + count <= text.size() ? value : -1;
}

// "YYYY-MM-DD[Thh:mm:ss[.fraction]][Z|(+|-)hh:mm]", the text already checked by the data type.
bool ReadDateTime(std::string_view text, DATE& date) {
  if (!IsValidXdrValue(EXdrDataType::kDateTimeTz, text)) return false;
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(Digits(text, 0, 4));
  time.wMonth = static_cast<WORD>(Digits(text, 5, 2));
  time.wDay = static_cast<WORD>(Digits(text, 8, 2));
  // From here on, at is the first character not yet read: 10 after the date, 19 after the seconds.
  // Fractions are skipped, so times are kept to whole seconds.
  size_t at = 10;
  if (at < text.size() && text[at] == 'T') {
    time.wHour = static_cast<WORD>(Digits(text, 11, 2));
    time.wMinute = static_cast<WORD>(Digits(text, 14, 2));
    time.wSecond = static_cast<WORD>(Digits(text, 17, 2));
    at = 19;
    while (at < text.size() && (text[at] == '.' || (text[at] >= '0' && text[at] <= '9'))) ++at;
  }
  if (at < text.size()) {
    // The instant the zone names, shown in local time as the configurator's dates are.
    long long minutes = 0;
    if (text[at] != 'Z')
      minutes = (text[at] == '-' ? -1 : 1) * (Digits(text, at + 1, 2) * 60 + Digits(text, at + 4, 2));
    // A minute is 600000000 ticks of 100 ns. "12:00:00+02:00" gives minutes = 120, and subtracting
    // them yields 10:00 UTC; a negative offset adds through unsigned wraparound. Text without a
    // zone skips this block and is taken as it stands.
    FILETIME zoned{}, local{};
    if (!SystemTimeToFileTime(&time, &zoned)) return false;
    const unsigned long long ticks =
        (static_cast<unsigned long long>(zoned.dwHighDateTime) << 32 | zoned.dwLowDateTime) - minutes * 600000000LL;
    const FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &time)) return false;
  }
  return SystemTimeToVariantTime(&time, &date) != FALSE;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Returns false with an empty text for a value it cannot write, which includes VT_EMPTY and
// VT_NULL. An empty string or byte array is a success with empty text, so callers must look at the
// result, not at the text.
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
      // Infinity and NaN would otherwise be written as words instead of numbers.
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
      // No zone is written, so ReadDateTime gives back the same clock time without shifting it.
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
      // The data pointer addresses the first element whatever the lower bound is, so indexing
      // starts at 0. The byte 0x3F becomes "3F".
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

// The variant must be initialized, since its old content is freed first; after a failure it is
// VT_EMPTY.
bool ParseXmlValue(EXdrDataType type, std::string_view text, VARIANT& value) {
  VariantClear(&value);
  const std::string_view trimmed = TrimXmlSpace(text);
  switch (type) {
    case EXdrDataType::kString:
    case EXdrDataType::kId:
    case EXdrDataType::kIdref: {
      // Plain strings keep their surrounding space, while identifiers and references are trimmed
      // so that both sides match.
      const std::wstring wide = platform::text::ToWide(std::string(type == EXdrDataType::kString ? text : trimmed));
      value.vt = VT_BSTR;
      value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      return true;
    }
    case EXdrDataType::kI1:
    case EXdrDataType::kI2:
    case EXdrDataType::kI4: {
      // The narrower ranges of i1 and i2 depend on this check, as ReadNumber only tests that the
      // number fits a LONG.
      if (!IsValidXdrValue(type, trimmed)) return false;
      LONG number = 0;
      if (!ReadNumber(trimmed, number)) return false;
      value.vt = VT_I4;
      value.lVal = number;
      return true;
    }
    case EXdrDataType::kUi1:
    case EXdrDataType::kUi2:
    case EXdrDataType::kUi4: {
      if (!IsValidXdrValue(type, trimmed)) return false;
      ULONG number = 0;
      if (!ReadNumber(trimmed, number)) return false;
      value.vt = VT_UI4;
      value.ulVal = number;
      return true;
    }
    case EXdrDataType::kR4: {
      float number = 0;
      if (!IsValidXdrValue(type, trimmed) || !ReadNumber(trimmed, number)) return false;
      value.vt = VT_R4;
      value.fltVal = number;
      return true;
    }
    case EXdrDataType::kR8:
    case EXdrDataType::kNumber: {
      double number = 0;
      if (!IsValidXdrValue(type, trimmed) || !ReadNumber(trimmed, number)) return false;
      value.vt = VT_R8;
      value.dblVal = number;
      return true;
    }
    case EXdrDataType::kBoolean:
      if (!IsValidXdrValue(type, trimmed)) return false;
      value.vt = VT_BOOL;
      value.boolVal = trimmed == "1" ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case EXdrDataType::kDateTimeTz: {
      DATE date = 0;
      if (!ReadDateTime(trimmed, date)) return false;
      value.vt = VT_DATE;
      value.date = date;
      return true;
    }
  }
  return false;
}

// Replaces a string of hex digits by the bytes it spells: "3FA0" becomes 0x3F, 0xA0. Other variant
// types are left alone, and an empty or odd-length string becomes VT_EMPTY.
void HexTextToBytes(VARIANT& value) {
  if (value.vt != VT_BSTR) return;
  const std::string text = platform::text::ToUtf8(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)));
  if (text.empty() || text.size() % 2 != 0) {
    VariantClear(&value);
    return;
  }
  std::string bytes(text.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    // A character that is no hex digit leaves the variant as the string it was.
    if (high < 0 || low < 0) return;
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (array == nullptr) return;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return;
  }
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  // The string is released only once the array is filled; from then on the variant owns the array.
  VariantClear(&value);
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = array;
}
