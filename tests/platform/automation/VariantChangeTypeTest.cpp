// VariantChangeType: the conversion rules between scalar types.

#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {
namespace {

// Checks VariantChangeType by tables of conversions, each row giving a source, a target type, the
// result code and the value to expect. ChangeTypeTable runs the rows of six tables, grouped by
// rounding, ranges, booleans and empty values, text output, text input and exact types. It also
// checks that a failed conversion leaves the destination alone. The tests after the tables cover
// what a row cannot express: round trips, conversion in place, ownership of strings, arrays and
// objects, references, and invalid arguments.
struct Conversion {
  const char* name;
  Var source;
  // The type asked for; on success it should also be the type of the expected value.
  VARTYPE target;
  HRESULT expectedResult;
  Var expected;  // checked only when the conversion succeeds
  // Zero unless a row sets it; only the alphabetic boolean rows do.
  USHORT flags = 0;
};

// Lets googletest report a row by its name instead of dumping the bytes of the struct.
void PrintTo(const Conversion& c, std::ostream* out) { *out << c.name; }


class ChangeTypeTable : public ::testing::TestWithParam<Conversion> {};

TEST_P(ChangeTypeTable, ConvertsOrFails) {
  const Conversion& c = GetParam();
  Var result = I4(12345);  // a previous value that must be replaced, or kept on failure
  // The destination already holds a value, so one call checks both the code and what happens to
  // old contents.
  EXPECT_EQ(VariantChangeType(&result, &c.source, c.flags, c.target), c.expectedResult);
  if (c.expectedResult == S_OK) {
    EXPECT_TRUE(SameValue(result.Get(), c.expected.Get())) << ::testing::PrintToString(result);
  } else {
    EXPECT_TRUE(SameValue(result.Get(), I4(12345).Get())) << "a failed conversion changed the destination";
  }
}

// A value with no finite decimal form, used to show how many digits a conversion keeps.
constexpr double kThird = 1.0 / 3.0;

// Halves go to the even neighbour: 1.5 and 2.5 both give 2, 3.5 gives 4 and -0.5 gives 0. Only an
// exact half is treated this way, so -2.5001 gives -3. CY holds ten-thousandths, so the same rule
// applies to its last digit: 0.00005 is half a unit and becomes 0, while 1.23456 is 12345.6 units
// and becomes 12346.
const Conversion kRounding[] = {
    {"R8 1.5 to I4", R8(1.5), VT_I4, S_OK, I4(2)},
    {"R8 2.5 to I4", R8(2.5), VT_I4, S_OK, I4(2)},
    {"R8 -0.5 to I4", R8(-0.5), VT_I4, S_OK, I4(0)},
    {"R8 -1.5 to I4", R8(-1.5), VT_I4, S_OK, I4(-2)},
    {"R8 3.5 to UI1", R8(3.5), VT_UI1, S_OK, UI1(4)},
    {"R4 2.5 to I2", R4(2.5f), VT_I2, S_OK, I2(2)},
    {"R8 2.4999 to I8", R8(2.4999), VT_I8, S_OK, I8(2)},
    {"CY 2.5 to I4", Cy(25000), VT_I4, S_OK, I4(2)},
    {"CY 3.5 to I4", Cy(35000), VT_I4, S_OK, I4(4)},
    {"CY -2.5001 to I4", Cy(-25001), VT_I4, S_OK, I4(-3)},
    {"DATE 1.5 to I4", Date(1.5), VT_I4, S_OK, I4(2)},
    {"DECIMAL 0.5 to I4", Dec(false, 5, 1), VT_I4, S_OK, I4(0)},
    {"DECIMAL -1.5 to I4", Dec(true, 15, 1), VT_I4, S_OK, I4(-2)},
    {"R8 0.00005 to CY", R8(0.00005), VT_CY, S_OK, Cy(0)},
    {"R8 1.23456 to CY", R8(1.23456), VT_CY, S_OK, Cy(12346)},
};
// The suites share one test body, and the first argument keeps their names apart. Googletest needs
// the names from the last argument to be unique within a suite.
INSTANTIATE_TEST_SUITE_P(Rounding, ChangeTypeTable, ::testing::ValuesIn(kRounding), CaseName<Conversion>);

// The range is checked after rounding. 254.5 becomes 254 and fits a UI1, while 255.5 becomes 256
// and overflows; likewise -0.4 becomes 0 and fits an unsigned type, but -0.6 becomes -1. Integers
// convert by value and not by bits, so 0xFFFFFFFF does not turn into -1. The largest CY is
// 922337203685477.5807 and rounds up to an I8 ending in 478. A DECIMAL scale of 29 is beyond the
// limit of 28, which makes the argument invalid and is not an overflow.
const Conversion kRanges[] = {
    {"UI4 0xFFFFFFFF to I4", UI4(0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, {}},
    {"UI4 0x80000000 to I4", UI4(0x80000000), VT_I4, DISP_E_OVERFLOW, {}},
    {"I2 -1 to UI2", I2(-1), VT_UI2, DISP_E_OVERFLOW, {}},
    {"I1 -1 to UI1", I1(-1), VT_UI1, DISP_E_OVERFLOW, {}},
    {"I4 -1 to UI8", I4(-1), VT_UI8, DISP_E_OVERFLOW, {}},
    {"UI2 200 to I1", UI2(200), VT_I1, DISP_E_OVERFLOW, {}},
    {"UI2 200 to I2", UI2(200), VT_I2, S_OK, I2(200)},
    {"I4 32768 to I2", I4(32768), VT_I2, DISP_E_OVERFLOW, {}},
    {"I4 -32768 to I2", I4(-32768), VT_I2, S_OK, I2(-32768)},
    {"UI8 max to I8", UI8(~0ull), VT_I8, DISP_E_OVERFLOW, {}},
    {"I8 min to R8", I8(std::numeric_limits<LONGLONG>::min()), VT_R8, S_OK, R8(-9223372036854775808.0)},
    {"R8 254.5 to UI1", R8(254.5), VT_UI1, S_OK, UI1(254)},
    {"R8 255.5 to UI1 rounds to 256", R8(255.5), VT_UI1, DISP_E_OVERFLOW, {}},
    {"R8 -0.6 to UI1", R8(-0.6), VT_UI1, DISP_E_OVERFLOW, {}},
    {"R8 -0.4 to UI4", R8(-0.4), VT_UI4, S_OK, UI4(0)},
    {"R8 NaN to I4", R8(std::nan("")), VT_I4, DISP_E_OVERFLOW, {}},
    {"R8 1e300 to R4", R8(1e300), VT_R4, DISP_E_OVERFLOW, {}},
    {"R8 1e10 to I4", R8(1e10), VT_I4, DISP_E_OVERFLOW, {}},
    {"R8 1e300 to CY", R8(1e300), VT_CY, DISP_E_OVERFLOW, {}},
    {"I8 max to CY", I8(std::numeric_limits<LONGLONG>::max()), VT_CY, DISP_E_OVERFLOW, {}},
    {"R8 1e29 to DECIMAL", R8(1e29), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {"R8 1e7 to DATE", R8(1e7), VT_DATE, DISP_E_OVERFLOW, {}},
    {"R8 -700000 to DATE", R8(-700000), VT_DATE, DISP_E_OVERFLOW, {}},
    {"CY max to I8", Cy(std::numeric_limits<LONGLONG>::max()), VT_I8, S_OK, I8(922337203685478)},
    {"DECIMAL 2^96-1 to UI8", Dec(false, ~0ull, 0, 0xFFFFFFFF), VT_UI8, DISP_E_OVERFLOW, {}},
    {"DECIMAL scale 29 to I4", Dec(false, 1, 29), VT_I4, E_INVALIDARG, {}},
};
INSTANTIATE_TEST_SUITE_P(Ranges, ChangeTypeTable, ::testing::ValuesIn(kRanges), CaseName<Conversion>);

// TRUE is -1, and unlike other negative numbers it enters unsigned types by its bits: 255 as UI1,
// where I2 -1 to UI2 overflows. In the other direction a number is tested against zero before any
// rounding, so -0.1 is TRUE. EMPTY acts as zero, FALSE or an empty string, but NULL converts only
// to NULL here. ERROR exchanges its code with I4 and refuses R8 and BSTR.
const Conversion kBooleansAndEmpty[] = {
    {"BOOL TRUE to R8", Bool(true), VT_R8, S_OK, R8(-1.0)},
    {"BOOL TRUE to I4", Bool(true), VT_I4, S_OK, I4(-1)},
    {"BOOL TRUE to I1", Bool(true), VT_I1, S_OK, I1(-1)},
    {"BOOL TRUE to UI1 keeps the bits", Bool(true), VT_UI1, S_OK, UI1(255)},
    {"BOOL TRUE to UI4 keeps the bits", Bool(true), VT_UI4, S_OK, UI4(0xFFFFFFFF)},
    {"BOOL FALSE to UI2", Bool(false), VT_UI2, S_OK, UI2(0)},
    {"BOOL TRUE to CY", Bool(true), VT_CY, S_OK, Cy(-10000)},
    {"BOOL TRUE to BSTR", Bool(true), VT_BSTR, S_OK, Bstr(L"-1")},
    {"BOOL FALSE to BSTR", Bool(false), VT_BSTR, S_OK, Bstr(L"0")},
    {"BOOL TRUE to BSTR alpha", Bool(true), VT_BSTR, S_OK, Bstr(L"True"), VARIANT_ALPHABOOL},
    {"BOOL FALSE to BSTR alpha", Bool(false), VT_BSTR, S_OK, Bstr(L"False"), VARIANT_ALPHABOOL},
    {"I4 5 to BOOL", I4(5), VT_BOOL, S_OK, Bool(true)},
    {"R8 -0.1 to BOOL", R8(-0.1), VT_BOOL, S_OK, Bool(true)},
    {"R8 0 to BOOL", R8(0), VT_BOOL, S_OK, Bool(false)},
    {"DECIMAL 0.01 to BOOL", Dec(false, 1, 2), VT_BOOL, S_OK, Bool(true)},
    {"EMPTY to I4", Empty(), VT_I4, S_OK, I4(0)},
    {"EMPTY to R8", Empty(), VT_R8, S_OK, R8(0)},
    {"EMPTY to BOOL", Empty(), VT_BOOL, S_OK, Bool(false)},
    {"EMPTY to BSTR", Empty(), VT_BSTR, S_OK, Bstr(L"")},
    {"EMPTY to DATE", Empty(), VT_DATE, S_OK, Date(0)},
    {"NULL to I4", Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"NULL to BSTR", Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {"NULL to NULL", Null(), VT_NULL, S_OK, Null()},
    {"I4 to EMPTY", I4(7), VT_EMPTY, S_OK, Empty()},
    {"ERROR to I4", Error(E_FAIL), VT_I4, S_OK, I4(E_FAIL)},
    {"ERROR to R8", Error(E_FAIL), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"ERROR to BSTR", Error(E_FAIL), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
    {"I4 to ERROR", I4(5), VT_ERROR, S_OK, Error(5)},
    {"R8 to ERROR", R8(5), VT_ERROR, DISP_E_TYPEMISMATCH, {}},
    {"I4 to DISPATCH", I4(5), VT_DISPATCH, DISP_E_TYPEMISMATCH, {}},
};
INSTANTIATE_TEST_SUITE_P(BooleansAndEmpty, ChangeTypeTable, ::testing::ValuesIn(kBooleansAndEmpty), CaseName<Conversion>);

// R4 shows up to 7 significant digits and R8 up to 15. The exponent form starts where the integer
// part would need more digits than that: 123456789012345 is written out, 1e15 is not, and an R4
// switches at 1e7. Small values switch between 1e-5 and 1e-6. A DATE leaves out a midnight time,
// and leaves out the day when it is day 0; with both missing, date 0 still prints 12:00:00 AM.
const Conversion kToText[] = {
    {"R4 0.1", R4(0.1f), VT_BSTR, S_OK, Bstr(L"0.1")},
    {"R4 1/3", R4(static_cast<float>(kThird)), VT_BSTR, S_OK, Bstr(L"0.3333333")},
    {"R4 1e7", R4(1e7f), VT_BSTR, S_OK, Bstr(L"1E+07")},
    {"R4 16777216", R4(16777216.0f), VT_BSTR, S_OK, Bstr(L"1.677722E+07")},
    {"R8 0.1", R8(0.1), VT_BSTR, S_OK, Bstr(L"0.1")},
    {"R8 1/3", R8(kThird), VT_BSTR, S_OK, Bstr(L"0.333333333333333")},
    {"R8 1e20", R8(1e20), VT_BSTR, S_OK, Bstr(L"1E+20")},
    {"R8 -1.5e-7", R8(-1.5e-7), VT_BSTR, S_OK, Bstr(L"-1.5E-07")},
    {"R8 1e-5", R8(1e-5), VT_BSTR, S_OK, Bstr(L"0.00001")},
    {"R8 1e-6", R8(1e-6), VT_BSTR, S_OK, Bstr(L"1E-06")},
    {"R8 1e15", R8(1e15), VT_BSTR, S_OK, Bstr(L"1E+15")},
    {"R8 123456789012345", R8(123456789012345.0), VT_BSTR, S_OK, Bstr(L"123456789012345")},
    {"R8 1e300", R8(1e300), VT_BSTR, S_OK, Bstr(L"1E+300")},
    {"R8 -2.5", R8(-2.5), VT_BSTR, S_OK, Bstr(L"-2.5")},
    {"R8 -0", R8(-0.0), VT_BSTR, S_OK, Bstr(L"0")},
    {"R8 100", R8(100), VT_BSTR, S_OK, Bstr(L"100")},
    {"R8 NaN", R8(std::nan("")), VT_BSTR, S_OK, Bstr(L"NaN")},
    {"R8 -infinity", R8(-HUGE_VAL), VT_BSTR, S_OK, Bstr(L"-Infinity")},
    {"I4 min", I4(std::numeric_limits<LONG>::min()), VT_BSTR, S_OK, Bstr(L"-2147483648")},
    {"UI8 max", UI8(~0ull), VT_BSTR, S_OK, Bstr(L"18446744073709551615")},
    {"I1 -5", I1(-5), VT_BSTR, S_OK, Bstr(L"-5")},
    {"CY 1.5", Cy(15000), VT_BSTR, S_OK, Bstr(L"1.5")},
    {"CY -0.0001", Cy(-1), VT_BSTR, S_OK, Bstr(L"-0.0001")},
    {"CY 12", Cy(120000), VT_BSTR, S_OK, Bstr(L"12")},
    {"DECIMAL -1.250", Dec(true, 1250, 3), VT_BSTR, S_OK, Bstr(L"-1.25")},
    {"DECIMAL 2^96-1", Dec(false, ~0ull, 0, 0xFFFFFFFF), VT_BSTR, S_OK, Bstr(L"79228162514264337593543950335")},
    {"DECIMAL 1e-28", Dec(false, 1, 28), VT_BSTR, S_OK, Bstr(L"0.0000000000000000000000000001")},
    {"DATE with time", Date(36527.0 + (15 * 3600 + 4 * 60 + 5) / 86400.0), VT_BSTR, S_OK, Bstr(L"1/2/2000 3:04:05 PM")},
    {"DATE midnight", Date(36527.0), VT_BSTR, S_OK, Bstr(L"1/2/2000")},
    {"DATE 0", Date(0), VT_BSTR, S_OK, Bstr(L"12:00:00 AM")},
    {"DATE time only", Date(0.75), VT_BSTR, S_OK, Bstr(L"6:00:00 PM")},
    {"DATE before 1899-12-30", Date(-1.25), VT_BSTR, S_OK, Bstr(L"12/29/1899 6:00:00 AM")},
    {"DATE noon", Date(2.5), VT_BSTR, S_OK, Bstr(L"1/1/1900 12:00:00 PM")},
    {"DATE out of range", Date(3e6), VT_BSTR, DISP_E_OVERFLOW, {}},
};
INSTANTIATE_TEST_SUITE_P(ToText, ChangeTypeTable, ::testing::ValuesIn(kToText), CaseName<Conversion>);

// Numbers are rounded from their digits, not through a double: 2.5 gives 2, but 2.5 followed by
// many zeros and a 1 gives 3. Too large is an overflow, too small becomes 0, and malformed text is
// a type mismatch. DECIMAL drops trailing zeros, so -0.10 is 1 at scale 1, and it rounds what lies
// past 28 decimals: 1.5 and 2.5 units of the last place both become 2. The two-digit year 29 is
// read as 2029, which is day 47120.
const Conversion kFromText[] = {
    {"blanks, exponent", Bstr(L" 12.5e1 "), VT_R8, S_OK, R8(125)},
    {"plus sign", Bstr(L"+7"), VT_I4, S_OK, I4(7)},
    {"minus, no integer digits", Bstr(L"-.5"), VT_R8, S_OK, R8(-0.5)},
    {"trailing point", Bstr(L"5."), VT_I2, S_OK, I2(5)},
    {"half to even", Bstr(L"2.5"), VT_I4, S_OK, I4(2)},
    {"just above half", Bstr(L"2.50000000000000000000000000001"), VT_I4, S_OK, I4(3)},
    {"negative exponent", Bstr(L"1500E-3"), VT_I4, S_OK, I4(2)},
    {"big exponent to R8", Bstr(L"1e308"), VT_R8, S_OK, R8(1e308)},
    {"beyond R8", Bstr(L"1e309"), VT_R8, DISP_E_OVERFLOW, {}},
    {"beyond R4", Bstr(L"1e39"), VT_R4, DISP_E_OVERFLOW, {}},
    {"R4 maximum as printed", Bstr(L"3.4028235e38"), VT_R4, S_OK, R4(FLT_MAX)},
    {"tiny to R8", Bstr(L"1e-400"), VT_R8, S_OK, R8(0)},
    {"beyond I4", Bstr(L"2147483648"), VT_I4, DISP_E_OVERFLOW, {}},
    {"I4 max", Bstr(L"2147483647"), VT_I4, S_OK, I4(2147483647)},
    {"huge exponent to I4", Bstr(L"1e99999999999"), VT_I4, DISP_E_OVERFLOW, {}},
    {"negative to UI4", Bstr(L"-1"), VT_UI4, DISP_E_OVERFLOW, {}},
    {"negative zero to UI4", Bstr(L"-0"), VT_UI4, S_OK, UI4(0)},
    {"letters", Bstr(L"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"empty", Bstr(L""), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"blanks only", Bstr(L"   "), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"sign only", Bstr(L"-"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"inner blank", Bstr(L"1 2"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"two points", Bstr(L"1.2.3"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"bare exponent", Bstr(L"1e"), VT_R8, DISP_E_TYPEMISMATCH, {}},
    {"thousands separator", Bstr(L"1,000"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"embedded zero", Bstr(std::wstring(L"1\0" L"2", 3)), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"non-ASCII digit", Bstr(L"\x0661"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"True any case", Bstr(L"tRuE"), VT_BOOL, S_OK, Bool(true)},
    {"False with blanks", Bstr(L" FALSE "), VT_BOOL, S_OK, Bool(false)},
    {"number to BOOL", Bstr(L"0.0"), VT_BOOL, S_OK, Bool(false)},
    {"non-zero to BOOL", Bstr(L"-3"), VT_BOOL, S_OK, Bool(true)},
    {"word to BOOL", Bstr(L"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, {}},
    {"True to I4", Bstr(L"True"), VT_I4, DISP_E_TYPEMISMATCH, {}},
    {"CY exact", Bstr(L"922337203685477.5807"), VT_CY, S_OK, Cy(std::numeric_limits<LONGLONG>::max())},
    {"CY rounds half to even", Bstr(L"0.00005"), VT_CY, S_OK, Cy(0)},
    {"CY overflow", Bstr(L"922337203685478"), VT_CY, DISP_E_OVERFLOW, {}},
    {"DECIMAL exact", Bstr(L"-0.10"), VT_DECIMAL, S_OK, Dec(true, 1, 1)},
    {"DECIMAL max", Bstr(L"79228162514264337593543950335"), VT_DECIMAL, S_OK, Dec(false, ~0ull, 0, 0xFFFFFFFF)},
    {"DECIMAL beyond max", Bstr(L"79228162514264337593543950336"), VT_DECIMAL, DISP_E_OVERFLOW, {}},
    {"DECIMAL 29 decimals round up to even", Bstr(L"0.00000000000000000000000000015"), VT_DECIMAL, S_OK, Dec(false, 2, 28)},
    {"DECIMAL 29 decimals round down to even", Bstr(L"0.00000000000000000000000000025"), VT_DECIMAL, S_OK,
     Dec(false, 2, 28)},
    {"DECIMAL 30 digits keep 29", Bstr(L"7.92281625142643375935439503354"), VT_DECIMAL, S_OK,
     Dec(false, ~0ull, 28, 0xFFFFFFFF)},
    {"DECIMAL tiny rounds to 0", Bstr(L"1e-40"), VT_DECIMAL, S_OK, Dec(false, 0, 0)},
    {"US date and time", Bstr(L"1/2/2000 3:04:05 PM"), VT_DATE, S_OK, Date(36527.0 + 54245.0 / 86400.0)},
    {"US date", Bstr(L"1/2/2000"), VT_DATE, S_OK, Date(36527.0)},
    {"two-digit year", Bstr(L"1/2/29"), VT_DATE, S_OK, Date(47120.0)},
    {"ISO date and time", Bstr(L"2000-01-02 15:04:05"), VT_DATE, S_OK, Date(36527.0 + 54245.0 / 86400.0)},
    {"ISO with T, no seconds", Bstr(L"2000-01-02T15:04"), VT_DATE, S_OK, Date(36527.0 + 54240.0 / 86400.0)},
    {"time only", Bstr(L"6:00 pm"), VT_DATE, S_OK, Date(0.75)},
    {"12 AM is midnight", Bstr(L"1/2/2000 12:00:00 AM"), VT_DATE, S_OK, Date(36527.0)},
    {"29 February 1900", Bstr(L"2/29/1900"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"month 13", Bstr(L"2000-13-01"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"hour 13 PM", Bstr(L"13:00 PM"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"number is not a date", Bstr(L"36527"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
    {"trailing garbage", Bstr(L"1/2/2000 x"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
};
INSTANTIATE_TEST_SUITE_P(FromText, ChangeTypeTable, ::testing::ValuesIn(kFromText), CaseName<Conversion>);

// Floating-point sources reach DECIMAL through their short decimal form, so 0.1 becomes 1 at scale
// 1 and one third keeps 15 digits. R4 to R8 instead keeps the binary value, which is not the R8
// nearest to 0.1. CY to DECIMAL keeps scale 4 and does not shorten 15000 to 15. 1e20 needs more
// than 64 bits: 5 * 2^64 + 7766279631452241920. UI4 16777217 is 2^24 + 1, which an R4 cannot hold.
const Conversion kExactTypes[] = {
    {"I4 to CY", I4(-3), VT_CY, S_OK, Cy(-30000)},
    {"R8 to CY", R8(1.5), VT_CY, S_OK, Cy(15000)},
    {"CY to R8", Cy(15000), VT_R8, S_OK, R8(1.5)},
    {"CY to DECIMAL keeps the scale", Cy(-15000), VT_DECIMAL, S_OK, Dec(true, 15000, 4)},
    {"DECIMAL to CY rounds", Dec(false, 123455, 5), VT_CY, S_OK, Cy(12346)},
    {"DECIMAL to CY scales up", Dec(false, 7, 0), VT_CY, S_OK, Cy(70000)},
    {"R8 0.1 to DECIMAL", R8(0.1), VT_DECIMAL, S_OK, Dec(false, 1, 1)},
    {"R4 0.1 to DECIMAL", R4(0.1f), VT_DECIMAL, S_OK, Dec(false, 1, 1)},
    {"R8 1/3 to DECIMAL", R8(kThird), VT_DECIMAL, S_OK, Dec(false, 333333333333333ull, 15)},
    {"R8 -1e20 to DECIMAL", R8(-1e20), VT_DECIMAL, S_OK, Dec(true, 7766279631452241920ull, 0, 5)},
    {"I8 min to DECIMAL", I8(std::numeric_limits<LONGLONG>::min()), VT_DECIMAL, S_OK, Dec(true, 1ull << 63, 0)},
    {"UI8 max to DECIMAL", UI8(~0ull), VT_DECIMAL, S_OK, Dec(false, ~0ull, 0)},
    {"DECIMAL to R8", Dec(true, 25, 1), VT_R8, S_OK, R8(-2.5)},
    {"DECIMAL to R4", Dec(false, 1, 1), VT_R4, S_OK, R4(0.1f)},
    {"DECIMAL to UI1", Dec(false, 2545, 1), VT_UI1, S_OK, UI1(254)},
    {"DECIMAL to UI1 rounds to 256", Dec(false, 2555, 1), VT_UI1, DISP_E_OVERFLOW, {}},
    {"DATE to R8", Date(36527.25), VT_R8, S_OK, R8(36527.25)},
    {"R8 to DATE", R8(-1.25), VT_DATE, S_OK, Date(-1.25)},
    {"I4 to DATE", I4(36527), VT_DATE, S_OK, Date(36527)},
    {"DATE to CY", Date(1.5), VT_CY, S_OK, Cy(15000)},
    {"R4 to R8 keeps the float", R4(0.1f), VT_R8, S_OK, R8(static_cast<double>(0.1f))},
    {"UI4 to R4", UI4(16777217), VT_R4, S_OK, R4(16777216.0f)},
    {"INT to UINT", Int(5), VT_UINT, S_OK, UInt(5)},
    {"UINT max to INT", UInt(0xFFFFFFFF), VT_INT, DISP_E_OVERFLOW, {}},
};
INSTANTIATE_TEST_SUITE_P(ExactTypes, ChangeTypeTable, ::testing::ValuesIn(kExactTypes), CaseName<Conversion>);

TEST(ChangeType, RoundTripsThroughText) {
  // The R4 and R8 values have few digits, so their text form loses nothing. The dates include the
  // first day and the last second of the valid range.
  const Var values[] = {Cy(-123456789), Cy(std::numeric_limits<LONGLONG>::min()), Dec(true, 123456789, 7),
                        Dec(false, ~0ull, 10, 0x12345678), Date(36527.0 + 54245.0 / 86400.0), Date(-657434.0),
                        Date(2958465.0 + 86399.0 / 86400.0), R8(0.1), R8(-1.5e-7), R4(3.25f), Bool(true)};
  for (const Var& value : values) {
    Var text, back;
    // The flag matters only for the boolean, which becomes "True"; the way back reads that word
    // without the flag.
    ASSERT_EQ(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    ASSERT_EQ(VariantChangeType(&back, &text, 0, value->vt), S_OK) << ::testing::PrintToString(value);
    // The text of a date has whole seconds, so a date may come back off by up to half a second.
    if (value->vt == VT_DATE)
      EXPECT_NEAR(back->date, value->date, 0.5 / 86400.0) << ::testing::PrintToString(text);
    else
      EXPECT_TRUE(SameValue(back.Get(), value.Get())) << ::testing::PrintToString(text);
  }
}

TEST(ChangeType, RoundTripsThroughDecimalAndCurrency) {
  // The numbers are raw CY units. The smallest one has the magnitude 2^63, which does not fit a
  // signed 64-bit number, but DECIMAL keeps the sign apart from a 96-bit magnitude.
  for (LONGLONG scaled : std::initializer_list<LONGLONG>{0, 1, -1, 123456789, std::numeric_limits<LONGLONG>::max(),
                                                         std::numeric_limits<LONGLONG>::min()}) {
    Var decimal, back;
    ASSERT_EQ(VariantChangeType(&decimal, &Cy(scaled), 0, VT_DECIMAL), S_OK);
    ASSERT_EQ(VariantChangeType(&back, &decimal, 0, VT_CY), S_OK);
    // Comparing the raw units shows a loss of even one ten-thousandth.
    EXPECT_EQ(back->cyVal.int64, scaled);
  }
}

TEST(ChangeType, InPlace) {
  Var value = Bstr(L"42");
  // Source and destination are the same variant, so the string must be read completely before it
  // is released to make room for the number.
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_I4), S_OK);
  EXPECT_TRUE(SameValue(value.Get(), I4(42).Get()));
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(value->bstrVal), L"42");
  // A failure in place leaves the source as it was.
  Var text = Bstr(L"abc");
  EXPECT_EQ(VariantChangeType(&text, &text, 0, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Text(text->bstrVal), L"abc");
  // Same type in place is a no-op.
  EXPECT_EQ(VariantChangeType(&text, &text, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(text->bstrVal), L"abc");
}

TEST(ChangeType, SameTypeCopiesDeeply) {
  const Var source = Bstr(L"text");
  Var copy;
  ASSERT_EQ(VariantChangeType(&copy, &source, 0, VT_BSTR), S_OK);
  // Each variant frees its own string when cleared, so a shared pointer would be freed twice.
  EXPECT_NE(copy->bstrVal, source->bstrVal);
  EXPECT_EQ(Text(copy->bstrVal), L"text");
}

TEST(ChangeType, FollowsReferences) {
  LONG number = 7;
  VARIANT reference;
  VariantInit(&reference);
  // VT_BYREF makes the variant point at the number instead of holding it.
  reference.vt = VT_BYREF | VT_I4;
  reference.plVal = &number;
  Var result;
  ASSERT_EQ(VariantChangeType(&result, &reference, 0, VT_R8), S_OK);
  EXPECT_TRUE(SameValue(result.Get(), R8(7).Get()));

  Var inner = Bstr(L"2.5");
  VARIANT toVariant;
  VariantInit(&toVariant);
  // Two steps are needed here: the outer variant leads to another variant, whose string is then
  // parsed as a number.
  toVariant.vt = VT_BYREF | VT_VARIANT;
  toVariant.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&result, &toVariant, 0, VT_R4), S_OK);
  EXPECT_TRUE(SameValue(result.Get(), R4(2.5f).Get()));

  // Converted in place, the reference is replaced by the value; the referenced value stays.
  ASSERT_EQ(VariantChangeType(&reference, &reference, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(reference.bstrVal), L"7");
  EXPECT_EQ(number, 7);
  // The variant now owns a string where it used to borrow a pointer, so it has to be cleared.
  VariantClear(&reference);

  VARIANT dangling;
  VariantInit(&dangling);
  dangling.vt = VT_BYREF | VT_I4;
  // A reference without a target must be reported as an invalid argument and not followed.
  dangling.plVal = nullptr;
  EXPECT_EQ(VariantChangeType(&result, &dangling, 0, VT_R8), E_INVALIDARG);
}

TEST(ChangeType, RefusesBadTypesAndArrays) {
  Var result;
  const Var value = I4(1);
  // These targets are turned down as types, before the value matters. VT_VARIANT, for example, is
  // only usable together with the by-reference or array flag. A valid target that merely has no
  // conversion gives a type mismatch instead.
  for (VARTYPE bad : {VARTYPE(15), VARTYPE(VT_VARIANT), VARTYPE(VT_VOID), VARTYPE(VT_RECORD), VARTYPE(VT_VECTOR | VT_I4),
                      VARTYPE(VT_ARRAY | VT_EMPTY), VARTYPE(0x7FFF), VARTYPE(VT_ILLEGAL)})
    EXPECT_EQ(VariantChangeType(&result, &value, 0, bad), DISP_E_BADVARTYPE) << bad;

  VARIANT badSource;
  VariantInit(&badSource);
  // The source type is checked too, with the same error as an unusable target.
  badSource.vt = 15;
  EXPECT_EQ(VariantChangeType(&result, &badSource, 0, VT_I4), DISP_E_BADVARTYPE);

  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_I4;
  array.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  // Elements are not converted one by one: an array goes only to exactly its own type, and a
  // scalar does not become an array.
  EXPECT_EQ(VariantChangeType(&result, &array, 0, VT_ARRAY | VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&result, &array, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&result, &value, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(&result, &array, 0, VT_ARRAY | VT_I4), S_OK);  // same type: a copy
  // The copy has its own array, so clearing the source leaves the result usable.
  EXPECT_NE(result->parray, array.parray);
  EXPECT_EQ(VariantClear(&array), S_OK);

  EXPECT_EQ(VariantChangeType(nullptr, &value, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&result, nullptr, 0, VT_I4), E_INVALIDARG);
}

TEST(ChangeType, ObjectsConvertOnlyToObjects) {
  CountingUnknown object;
  // The variant owns one reference to the object, taken here by AddRef.
  Var unknown = Make(VT_UNKNOWN, [&object](VARIANT* v) { v->punkVal = &object; object.AddRef(); });
  Var result;
  EXPECT_EQ(VariantChangeType(&result, &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&result, &unknown, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(&result, &unknown, 0, VT_UNKNOWN), S_OK);
  // One reference belongs to the object itself, one to the source and one to the result. The two
  // refused conversions before must not have left any behind.
  EXPECT_EQ(object.references, 3u);
  // Both variants are cleared by hand so that the count can be checked while the object still
  // exists; it has to return to 1.
  VariantClear(&result);
  VariantClear(&unknown);
  EXPECT_EQ(object.references, 1u);
}

TEST(ChangeType, ExtendedFormIgnoresTheLocale) {
  Var result;
  // German writes a decimal comma, so a conversion that honoured the locale would give "1,5".
  constexpr LCID kGerman = 0x0407;
  ASSERT_EQ(VariantChangeTypeEx(&result, &R8(1.5), kGerman, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(result->bstrVal), L"1.5");
}

}  // namespace
}  // namespace quarnel::test
