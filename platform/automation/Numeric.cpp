// DECIMAL arithmetic and the text forms of numbers.

#include "platform/automation/Numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace automation {

namespace {

constexpr int kExponentClamp = 100000;  // far beyond every type's range; keeps the sums in int

bool IsBlank(OLECHAR c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }
bool IsDigit(OLECHAR c) { return c >= L'0' && c <= L'9'; }

std::string DigitsOf(UInt128 value) {
  char buffer[40];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(p, end);
}

// Layout of a rounded decimal mantissa (digits without trailing zeros) with decimal exponent
// `exponent` of its first digit.
std::string LayOut(bool negative, const std::string& digits, int exponent, int maxDigits) {
  std::string text = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  if (exponent < -5 || exponent >= maxDigits) {
    text += digits[0];
    if (count > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "E-" : "E+";
    const std::string power = std::to_string(std::abs(exponent));
    if (power.size() < 2) text += '0';
    return text + power;
  }
  if (exponent < 0) return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  if (count <= exponent + 1) return text + digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
  return text + digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
         digits.substr(static_cast<std::size_t>(exponent + 1));
}

}  // namespace

UInt128 Pow10(int exponent) {
  UInt128 result = 1;
  for (int i = 0; i < exponent; ++i) result *= 10;
  return result;
}

UInt128 DivideRounded(UInt128 value, int digits) {
  if (digits <= 0) return value;
  if (digits > 38) return 0;  // every 128-bit value is below half of 10^39
  const UInt128 divisor = Pow10(digits);
  UInt128 quotient = value / divisor;
  const UInt128 remainder = value % divisor;
  const UInt128 half = divisor / 2;  // divisor is even
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

bool ExactFromDecimal(const DECIMAL& decimal, Exact* exact) {
  if (decimal.scale > kMaxDecimalScale) return false;
  exact->negative = (decimal.sign & DECIMAL_NEG) != 0;
  exact->mantissa = (static_cast<UInt128>(decimal.Hi32) << 64) | decimal.Lo64;
  exact->scale = decimal.scale;
  return true;
}

void DecimalFromExact(const Exact& exact, DECIMAL* decimal) {
  decimal->wReserved = 0;
  decimal->scale = static_cast<BYTE>(exact.scale);
  decimal->sign = exact.negative && exact.mantissa != 0 ? DECIMAL_NEG : 0;
  decimal->Hi32 = static_cast<ULONG>(exact.mantissa >> 64);
  decimal->Lo64 = static_cast<ULONGLONG>(exact.mantissa);
}

bool Rescale(const Exact& exact, int scale, UInt128* mantissa) {
  if (exact.scale >= scale) {
    *mantissa = DivideRounded(exact.mantissa, exact.scale - scale);
    return true;
  }
  const int digits = scale - exact.scale;
  if (digits > 38) return exact.mantissa == 0 ? (*mantissa = 0, true) : false;
  const UInt128 factor = Pow10(digits);
  if (exact.mantissa > ~UInt128(0) / factor) return false;
  *mantissa = exact.mantissa * factor;
  return true;
}

bool ParseNumberText(const OLECHAR* text, std::size_t length, NumberText* number) {
  *number = NumberText{};
  std::size_t begin = 0, end = length;
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::size_t i = begin;
  if (i < end && (text[i] == L'+' || text[i] == L'-')) number->negative = text[i++] == L'-';
  bool anyDigit = false, afterPoint = false;
  long exponent = 0;
  std::size_t trailingZeros = 0;
  for (; i < end; ++i) {
    const OLECHAR c = text[i];
    if (c == L'.' && !afterPoint) {
      afterPoint = true;
    } else if (IsDigit(c)) {
      anyDigit = true;
      if (afterPoint) --exponent;
      if (c == L'0' && number->digits.empty()) continue;  // leading zero
      number->digits += static_cast<char>(c);
      trailingZeros = c == L'0' ? trailingZeros + 1 : 0;
      if (exponent < -kExponentClamp) return false;  // absurdly long fraction
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  if (i < end && (text[i] == L'e' || text[i] == L'E')) {
    ++i;
    bool negativePower = false;
    if (i < end && (text[i] == L'+' || text[i] == L'-')) negativePower = text[i++] == L'-';
    if (i >= end || !IsDigit(text[i])) return false;
    long power = 0;
    for (; i < end && IsDigit(text[i]); ++i) power = std::min<long>(power * 10 + (text[i] - L'0'), kExponentClamp);
    exponent += negativePower ? -power : power;
  }
  if (i != end) return false;
  number->digits.resize(number->digits.size() - trailingZeros);
  exponent += static_cast<long>(trailingZeros);
  if (number->digits.empty()) exponent = 0;
  number->exponent = static_cast<int>(std::clamp<long>(exponent, -2 * kExponentClamp, 2 * kExponentClamp));
  return true;
}

HRESULT RealFromText(const NumberText& number, double* value) {
  *value = 0;
  if (number.digits.empty()) return S_OK;
  const long magnitude = static_cast<long>(number.digits.size()) + number.exponent;  // decimal digits before the point
  if (magnitude > 310) return DISP_E_OVERFLOW;
  if (magnitude < -330) return S_OK;
  const std::string text = number.digits + "e" + std::to_string(number.exponent);
  double parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return DISP_E_OVERFLOW;
    parsed = 0;
  } else if (result.ec != std::errc()) {
    return DISP_E_TYPEMISMATCH;
  }
  *value = number.negative ? -parsed : parsed;
  return S_OK;
}

HRESULT ExactFromText(const NumberText& number, int maxScale, Exact* exact) {
  *exact = Exact{};
  exact->negative = number.negative;
  const int count = static_cast<int>(number.digits.size());
  if (count == 0) return S_OK;
  if (count + number.exponent > 29) return DISP_E_OVERFLOW;
  if (number.exponent >= 0) {
    UInt128 mantissa = 0;
    for (char c : number.digits) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
    mantissa *= Pow10(number.exponent);
    if (mantissa > kMaxDecimalMantissa) return DISP_E_OVERFLOW;
    exact->mantissa = mantissa;
    return S_OK;
  }
  const int scale = -number.exponent;
  // Digits are dropped from the right until the scale is at most maxScale and the mantissa fits
  // 96 bits; rounding looks at every dropped digit, so it is never rounded twice.
  for (int drop = std::max({0, scale - maxScale, count - 29}); drop <= scale; ++drop) {
    const int kept = count - drop;
    UInt128 mantissa = 0;
    for (int i = 0; i < kept; ++i) mantissa = mantissa * 10 + static_cast<unsigned>(number.digits[i] - '0');
    if (kept >= 0 && kept < count) {
      const int first = number.digits[kept] - '0';
      const bool rest = kept + 1 < count;  // digits carry no trailing zeros: anything after is non-zero
      if (first > 5 || (first == 5 && (rest || (mantissa & 1) != 0))) ++mantissa;
    }
    if (mantissa <= kMaxDecimalMantissa) {
      exact->mantissa = mantissa;
      exact->scale = mantissa == 0 ? 0 : scale - drop;
      return S_OK;
    }
  }
  return DISP_E_OVERFLOW;
}

NumberText RoundedDigits(double value, int digits) {
  NumberText number;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c == '-') number.negative = true;
    if (c >= '0' && c <= '9') number.digits += c;
  }
  std::string_view power = text.substr(e + 1);
  if (!power.empty() && power[0] == '+') power.remove_prefix(1);
  int exponent = 0;
  std::from_chars(power.data(), power.data() + power.size(), exponent);
  const std::size_t last = number.digits.find_last_not_of('0');
  if (last == std::string::npos) return NumberText{};
  number.digits.resize(last + 1);
  // The first digit stands at 10^exponent; the value is digits x 10^(exponent - count + 1).
  number.exponent = exponent - static_cast<int>(number.digits.size()) + 1;
  return number;
}

std::string FormatReal(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  const NumberText number = RoundedDigits(value, digits);
  if (number.digits.empty()) return "0";
  return LayOut(number.negative, number.digits, number.exponent + static_cast<int>(number.digits.size()) - 1, digits);
}

std::string FormatExact(const Exact& exact) {
  if (exact.mantissa == 0) return "0";
  std::string digits = DigitsOf(exact.mantissa);
  if (static_cast<int>(digits.size()) <= exact.scale)
    digits.insert(0, static_cast<std::size_t>(exact.scale + 1) - digits.size(), '0');
  std::string text = exact.negative ? "-" : "";
  const std::size_t point = digits.size() - static_cast<std::size_t>(exact.scale);
  text += digits.substr(0, point);
  std::string fraction = digits.substr(point);
  const std::size_t last = fraction.find_last_not_of('0');
  if (last != std::string::npos) text += "." + fraction.substr(0, last + 1);
  return text;
}

double RealFromExact(const Exact& exact) {
  const std::string text = FormatExact(exact);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Number IntegerNumber(Int128 value) {
  Number number;
  number.integer = value;
  return number;
}

Number RealNumber(double value, int digits) {
  Number number;
  number.kind = Number::Kind::Real;
  number.real = value;
  number.realDigits = digits;
  return number;
}

Number ExactNumber(const Exact& exact) {
  Number number;
  number.kind = Number::Kind::Exact;
  number.exact = exact;
  return number;
}

Exact ExactFromInteger(Int128 value, int scale) {
  return Exact{value < 0, value < 0 ? UInt128(0) - static_cast<UInt128>(value) : static_cast<UInt128>(value), scale};
}

HRESULT ReadNumber(const VARIANT& source, Number* number) {
  switch (source.vt) {
    case VT_EMPTY: *number = IntegerNumber(0); return S_OK;
    case VT_I1: *number = IntegerNumber(static_cast<signed char>(source.cVal)); return S_OK;
    case VT_UI1: *number = IntegerNumber(source.bVal); return S_OK;
    case VT_I2: *number = IntegerNumber(source.iVal); return S_OK;
    case VT_UI2: *number = IntegerNumber(source.uiVal); return S_OK;
    case VT_I4: *number = IntegerNumber(source.lVal); return S_OK;
    case VT_UI4: *number = IntegerNumber(source.ulVal); return S_OK;
    case VT_I8: *number = IntegerNumber(source.llVal); return S_OK;
    case VT_UI8: *number = IntegerNumber(source.ullVal); return S_OK;
    case VT_INT: *number = IntegerNumber(source.intVal); return S_OK;
    case VT_UINT: *number = IntegerNumber(source.uintVal); return S_OK;
    case VT_BOOL: *number = IntegerNumber(source.boolVal); return S_OK;
    case VT_R4: *number = RealNumber(source.fltVal, kR4Digits); return S_OK;
    case VT_R8: *number = RealNumber(source.dblVal, kR8Digits); return S_OK;
    case VT_DATE: *number = RealNumber(source.date, kR8Digits); return S_OK;
    case VT_CY: *number = ExactNumber(ExactFromInteger(source.cyVal.int64, 4)); return S_OK;
    case VT_DECIMAL: {
      Exact exact;
      if (!ExactFromDecimal(source.decVal, &exact)) return E_INVALIDARG;
      *number = ExactNumber(exact);
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

double ToReal(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Integer: return static_cast<double>(number.integer);
    case Number::Kind::Real: return number.real;
    case Number::Kind::Exact: return RealFromExact(number.exact);
  }
  return 0;
}

BSTR BstrFromAscii(std::string_view text) {
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  if (result == nullptr) return nullptr;
  for (std::size_t i = 0; i < text.size(); ++i) result[i] = static_cast<OLECHAR>(static_cast<unsigned char>(text[i]));
  return result;
}

}  // namespace automation
