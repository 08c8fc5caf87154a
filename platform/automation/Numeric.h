#pragma once
// Internal number helpers of the automation layer: 96-bit DECIMAL arithmetic, reading numbers
// from text and writing them as text. Text is ASCII with "." as the decimal point, whatever the
// locale: values must read back the same on every machine.

#include <string>
#include <string_view>

#include "platform/automation/oleauto.h"

namespace automation {

using UInt128 = unsigned __int128;
using Int128 = __int128;

inline constexpr int kMaxDecimalScale = 28;
inline constexpr UInt128 kMaxDecimalMantissa = (UInt128(1) << 96) - 1;

// An exact decimal value: (-1 if negative) × mantissa / 10^scale. Carries CY and DECIMAL values.
struct Exact {
  bool negative = false;
  UInt128 mantissa = 0;
  int scale = 0;
};

// The exact value integer / 10^scale.
Exact ExactFromInteger(Int128 value, int scale = 0);

UInt128 Pow10(int exponent);  // exponent 0..38

// value / 10^digits, rounded half to even.
UInt128 DivideRounded(UInt128 value, int digits);

// The exact value of a DECIMAL; false for a scale above 28.
bool ExactFromDecimal(const DECIMAL& decimal, Exact* exact);
// Stores an exact value whose mantissa fits 96 bits and whose scale is 0..28.
void DecimalFromExact(const Exact& exact, DECIMAL* decimal);
// Rounds an exact value to the given scale (half to even); false when it no longer fits 128 bits.
bool Rescale(const Exact& exact, int scale, UInt128* mantissa);

// A number read from text: (-1 if negative) × digits × 10^exponent, digits without leading or
// trailing zeros (empty for zero).
struct NumberText {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Reads "[blanks][sign]digits[.digits][(e|E)[sign]digits][blanks]"; false when the text is not a number.
bool ParseNumberText(const OLECHAR* text, std::size_t length, NumberText* number);
// The nearest double; DISP_E_OVERFLOW beyond its range (tiny values become 0).
HRESULT RealFromText(const NumberText& number, double* value);
// The value rounded half to even to at most maxScale (0..28) decimals in 96 bits (fewer decimals
// when the digits do not fit); DISP_E_OVERFLOW when the whole part does not fit.
HRESULT ExactFromText(const NumberText& number, int maxScale, Exact* exact);

// A finite double rounded to `digits` significant digits (half to even on its exact binary value).
NumberText RoundedDigits(double value, int digits);

// Shortest text of a finite double with at most `digits` significant digits: fixed notation when
// the decimal exponent is -5..digits-1, otherwise "1.5E-07" / "1E+20" (two exponent digits at least).
// Not-a-number and infinities are "NaN", "Infinity" and "-Infinity".
std::string FormatReal(double value, int digits);
// Text of an exact value with its fraction's trailing zeros removed ("12.5", "-3", "0").
std::string FormatExact(const Exact& exact);

// The value of an exact number as the nearest double.
double RealFromExact(const Exact& exact);

inline constexpr int kR8Digits = 15;  // significant digits shown of a double
inline constexpr int kR4Digits = 7;   // and of a float

// A numeric value read from a scalar VARIANT.
struct Number {
  enum class Kind { Integer, Real, Exact } kind = Kind::Integer;
  Int128 integer = 0;
  double real = 0;
  int realDigits = kR8Digits;  // significant digits the source type carries
  Exact exact;
};

Number IntegerNumber(Int128 value);
Number RealNumber(double value, int digits);
Number ExactNumber(const Exact& exact);

// The number a VT_EMPTY, integer, VT_BOOL (its raw value), real, VT_DATE, VT_CY or VT_DECIMAL
// value holds; DISP_E_TYPEMISMATCH for other types, E_INVALIDARG for a malformed DECIMAL.
HRESULT ReadNumber(const VARIANT& source, Number* number);
// The number as the nearest double.
double ToReal(const Number& number);

// A BSTR holding the ASCII text; null when out of memory.
BSTR BstrFromAscii(std::string_view text);

}  // namespace automation
