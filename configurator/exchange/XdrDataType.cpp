#include "configurator/exchange/XdrDataType.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

#include "platform/xml/XmlText.h"

namespace {

struct STypeName {
  EXdrDataType type;
  std::string_view name;
};

constexpr STypeName kTypeNames[] = {
    {EXdrDataType::kString, "string"}, {EXdrDataType::kId, "id"},        {EXdrDataType::kIdref, "idref"},
    {EXdrDataType::kI1, "i1"},         {EXdrDataType::kI2, "i2"},        {EXdrDataType::kI4, "i4"},
    {EXdrDataType::kUi1, "ui1"},       {EXdrDataType::kUi2, "ui2"},      {EXdrDataType::kUi4, "ui4"},
    {EXdrDataType::kR4, "r4"},         {EXdrDataType::kR8, "r8"},        {EXdrDataType::kNumber, "number"},
    {EXdrDataType::kBoolean, "boolean"}, {EXdrDataType::kDateTimeTz, "dateTime.tz"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t Digits(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - at;
}

bool IsInteger(std::string_view text, int64_t lowest, int64_t highest) {
  size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    ++at;
  }
  if (negative && lowest == 0) return false;
  const size_t digits = Digits(text, at);
  if (digits == 0 || at + digits != text.size()) return false;
  int64_t value = 0;
  for (size_t i = at; i < text.size(); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > highest + 1) return false;  // leading zeros keep the value small; nothing else grows past it
  }
  return negative ? -value >= lowest : value <= highest;
}

// [sign] (digits [. digits] | . digits) [(e|E) [sign] digits]
// Within range when the text reads as a finite value of the type (the shortest text of the
// largest float reads as a double a little above it, and as that float).
bool IsDecimal(std::string_view text, bool single) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t whole = Digits(text, at);
  at += whole;
  size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    fraction = Digits(text, ++at);
    at += fraction;
  }
  if (whole == 0 && fraction == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t exponent = Digits(text, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  if (at != text.size()) return false;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(text);
  return single ? std::isfinite(strtof_l(copy.c_str(), nullptr, c)) : std::isfinite(strtod_l(copy.c_str(), nullptr, c));
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int Number(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool HasDigitsAt(std::string_view text, size_t at, size_t count) {
  return at + count <= text.size() && Digits(text, at) >= count;
}

bool IsDateTime(std::string_view text) {
  if (!HasDigitsAt(text, 0, 4) || text.size() < 10 || text[4] != '-' || !HasDigitsAt(text, 5, 2) || text[7] != '-' ||
      !HasDigitsAt(text, 8, 2))
    return false;
  const int year = Number(text, 0, 4), month = Number(text, 5, 2), day = Number(text, 8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  if (day > kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0)) return false;
  size_t at = 10;
  if (at < text.size() && text[at] == 'T') {
    if (!HasDigitsAt(text, at + 1, 2) || at + 9 > text.size() || text[at + 3] != ':' || !HasDigitsAt(text, at + 4, 2) ||
        text[at + 6] != ':' || !HasDigitsAt(text, at + 7, 2))
      return false;
    if (Number(text, at + 1, 2) > 23 || Number(text, at + 4, 2) > 59 || Number(text, at + 7, 2) > 59) return false;
    at += 9;
    if (at < text.size() && text[at] == '.') {
      const size_t fraction = Digits(text, ++at);
      if (fraction == 0) return false;
      at += fraction;
    }
  }
  if (at < text.size() && text[at] == 'Z') return at + 1 == text.size();
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    return at + 6 == text.size() && HasDigitsAt(text, at + 1, 2) && text[at + 3] == ':' && HasDigitsAt(text, at + 4, 2) &&
           Number(text, at + 1, 2) <= 23 && Number(text, at + 4, 2) <= 59;
  }
  return at == text.size();
}

}  // namespace

std::optional<EXdrDataType> ParseXdrDataType(std::string_view name) {
  for (const STypeName& entry : kTypeNames) {
    if (entry.name == name) return entry.type;
  }
  return std::nullopt;
}

std::string_view XdrDataTypeName(EXdrDataType type) {
  for (const STypeName& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  return "string";
}

std::string_view TrimXmlSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

int LineOfFirstNonSpace(std::string_view text, int line) {
  const std::string_view leading = text.substr(0, text.find_first_not_of(" \t\r\n"));
  return line + static_cast<int>(std::count(leading.begin(), leading.end(), '\n'));
}

bool IsValidXdrValue(EXdrDataType type, std::string_view text) {
  const std::string_view value = TrimXmlSpace(text);
  switch (type) {
    case EXdrDataType::kString: return true;
    case EXdrDataType::kId:
    case EXdrDataType::kIdref: return IsXmlName(value);
    case EXdrDataType::kI1: return IsInteger(value, INT8_MIN, INT8_MAX);
    case EXdrDataType::kI2: return IsInteger(value, INT16_MIN, INT16_MAX);
    case EXdrDataType::kI4: return IsInteger(value, INT32_MIN, INT32_MAX);
    case EXdrDataType::kUi1: return IsInteger(value, 0, UINT8_MAX);
    case EXdrDataType::kUi2: return IsInteger(value, 0, UINT16_MAX);
    case EXdrDataType::kUi4: return IsInteger(value, 0, UINT32_MAX);
    case EXdrDataType::kR4: return IsDecimal(value, true);
    case EXdrDataType::kR8:
    case EXdrDataType::kNumber: return IsDecimal(value, false);
    case EXdrDataType::kBoolean: return value == "0" || value == "1";
    case EXdrDataType::kDateTimeTz: return IsDateTime(value);
  }
  return false;
}
