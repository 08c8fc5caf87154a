/*
 * Checks how a conversion carries values between a raw range and an engineering range, in both
 * directions, for scalars and for arrays. Most cases build a configuration record from plain
 * numbers, hand it to the factory and call RawToEU or EUToRaw on the result; the others create the
 * object directly to see its defaults and what its setters refuse. Clamping acts on the way to
 * engineering units and not on the way back, which several cases rely on. The last test applies
 * whole rows while other threads convert, and looks for results that mix two rows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/core/signals/ConversionFactory.h"
#include "runtime/core/util/CreateComObject.h"
#include "runtime/core/signals/OPCConversionBase.h"
#include "tests/runtime/core/interfaces/ConfigurationRecordTestSupport.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace {

using quarnel::test::Bool;
using quarnel::test::Bstr;
using quarnel::test::BstrArray;
using quarnel::test::CTestRecord;
using quarnel::test::Elements;
using quarnel::test::I2;
using quarnel::test::NumericArray;
using quarnel::test::R8;
using quarnel::test::R8Array;
using quarnel::test::Var;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The aggregates below are filled by position, so the order of these fields must not change: type,
// clamp mode, then the low and high ends of the EU range, the raw range and the clamp limits. For
// example {1, 0, 0, 10, 0, 100, 0, 1} maps raw 0..100 onto EU 0..10 without clamping.
struct SSettings {
  LONG type;
  LONG clamp;
  double euLow, euHigh, rawLow, rawHigh, clampLow, clampHigh;
};

// The raw range goes into the record under the LowIR and HighIR keys. Every key is set even when
// the type or clamp mode makes no use of it, so a case never depends on what the factory does
// about an absent field.
CTestRecord Row(const SSettings& s) {
  CTestRecord row;
  row.Set(L"Type", s.type).Set(L"Clamping", s.clamp);
  row.Set(L"LowEU", s.euLow).Set(L"HighEU", s.euHigh).Set(L"LowIR", s.rawLow).Set(L"HighIR", s.rawHigh);
  row.Set(L"LowClamp", s.clampLow).Set(L"HighClamp", s.clampHigh);
  return row;
}

// The check is non-fatal because the function returns a value, so after a failed creation the test
// goes on and may get an empty pointer. The formula test asserts the pointer before it uses it.
CComPtr<IKeldaConversion> Conversion(const SSettings& s) {
  CComPtr<IKeldaConversion> conversion;
  EXPECT_EQ(CreateConversion(Row(s), conversion), S_OK);
  return conversion;
}

// The VT_R8 result of one direction; NaN stands for "not a number" and compares as such.
void ExpectDouble(const Var& value, double expected) {
  // A fatal check here only leaves this helper and keeps it from reading dblVal out of another
  // type; the calling test continues.
  ASSERT_EQ(value->vt, VT_R8);
  // NaN compares unequal to itself, so it needs its own branch.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(value->dblVal));
  } else {
    EXPECT_DOUBLE_EQ(value->dblVal, expected);
  }
}

struct SFormulaCase {
  const char* name;
  SSettings settings;
  bool toEU;  // RawToEU, else EUToRaw
  Var input;
  double expected;
};

class ConversionFormulaTest : public testing::TestWithParam<SFormulaCase> {};

TEST_P(ConversionFormulaTest, ConvertsOneValue) {
  const SFormulaCase& c = GetParam();
  CComPtr<IKeldaConversion> conversion = Conversion(c.settings);
  ASSERT_TRUE(conversion);
  // The output starts out holding a string, so each case also shows that a successful conversion
  // replaces an old value of another type.
  Var out = Bstr(L"replaced");
  ASSERT_EQ(c.toEU ? conversion->RawToEU(&c.input, &out) : conversion->EUToRaw(&c.input, &out), S_OK);
  ExpectDouble(out, c.expected);
}

// Raw 25 is a quarter of 0..100 and gives 2.5 in 0..10. Raw 200 gives 20, outside the range,
// because mode 0 does not clamp.
constexpr SSettings kLinear{1, 0, 0, 10, 0, 100, 0, 1};
constexpr SSettings kLinearClamped{1, 1, 0, 10, 0, 100, 0, 1};
// The EU range runs downwards, so raw 25 gives 10 + 0.25 * (0 - 10) = 7.5. Raw 150 works out at -5
// and is held at 0, raw -50 at 15 and is held at 10: the clamp has to take the smaller end as its
// lower bound, whichever end that is.
constexpr SSettings kReversedClamped{1, 1, 10, 0, 0, 100, 0, 1};
// The root is taken of the fraction of the raw range: 25 of 100 is 0.25, its root 0.5, and so 5 of
// 10. The way back squares, 0.5 to 0.25, and returns 25. A negative fraction has no real root and
// gives NaN with S_OK, not an error.
constexpr SSettings kRoot{2, 0, 0, 10, 0, 100, 0, 1};
// Mode 2 clamps to the separate limits, here 0..50, in place of the EU range. With type 0 the
// value is otherwise unchanged, so 70 becomes 50 towards EU and stays 70 towards raw.
constexpr SSettings kNoneLimits{0, 2, 0, 0, 0, 0, 0, 50};
// The limits 2..8 lie inside the EU range: raw 10 scales to 1 and is lifted to 2, while raw 50
// scales to 5 and passes.
constexpr SSettings kLinearLimits{1, 2, 0, 10, 0, 100, 2, 8};
// Type 0 does not scale, yet mode 1 still holds the value within the EU range, so 70 becomes 5.
constexpr SSettings kNoneOwnRange{0, 1, -5, 5, 0, 0, 0, 0};
// An EU range whose ends are equal switches the clamp off; otherwise every value would come out as
// 3.
constexpr SSettings kNoneOnePoint{0, 1, 3, 3, 0, 0, 0, 0};
// A type without a formula of its own passes the number through as VT_R8. A Boolean true becomes 1
// towards EU and -1 towards raw, the latter being the numeric value of VARIANT_TRUE.
constexpr SSettings kOtherType{7, 0, 0, 0, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, ConversionFormulaTest,
    testing::Values(
        SFormulaCase{"LinearToEU", kLinear, true, R8(25), 2.5},
        SFormulaCase{"LinearBeyondRangeUnclamped", kLinear, true, R8(200), 20.0},
        SFormulaCase{"LinearToRaw", kLinear, false, R8(2.5), 25.0},
        SFormulaCase{"LinearToRawIsNeverClamped", kLinearClamped, false, R8(20), 200.0},
        SFormulaCase{"ClampToEUHigh", kLinearClamped, true, R8(200), 10.0},
        SFormulaCase{"ClampToEULow", kLinearClamped, true, R8(-50), 0.0},
        SFormulaCase{"ReversedRangeInside", kReversedClamped, true, R8(25), 7.5},
        SFormulaCase{"ReversedRangeClampsBelow", kReversedClamped, true, R8(150), 0.0},
        SFormulaCase{"ReversedRangeClampsAbove", kReversedClamped, true, R8(-50), 10.0},
        SFormulaCase{"ReversedRangeToRaw", kReversedClamped, false, R8(2.5), 75.0},
        SFormulaCase{"SquareRootToEU", kRoot, true, R8(25), 5.0},
        SFormulaCase{"SquareRootToRaw", kRoot, false, R8(5), 25.0},
        SFormulaCase{"SquareRootOfNegativeIsNaN", kRoot, true, R8(-25), kNaN},
        SFormulaCase{"NaNPassesTheClamp", kLinearClamped, true, R8(kNaN), kNaN},
        SFormulaCase{"NoneClampedToLimits", kNoneLimits, true, R8(70), 50.0},
        SFormulaCase{"NoneToRawUnclamped", kNoneLimits, false, R8(70), 70.0},
        SFormulaCase{"LinearClampedToLimits", kLinearLimits, true, R8(10), 2.0},
        SFormulaCase{"LinearInsideLimits", kLinearLimits, true, R8(50), 5.0},
        SFormulaCase{"NoneClampsToItsOwnEURange", kNoneOwnRange, true, R8(70), 5.0},
        SFormulaCase{"NoneWithOnePointRangeDoesNotClamp", kNoneOnePoint, true, R8(70), 70.0},
        SFormulaCase{"OtherTypeCopies", kOtherType, true, I2(-7), -7.0},
        SFormulaCase{"BoolTrueIsOneToEU", kOtherType, true, Bool(true), 1.0},
        SFormulaCase{"BoolTrueIsMinusOneToRaw", kOtherType, false, Bool(true), -1.0}),
    [](const testing::TestParamInfo<SFormulaCase>& info) { return info.param.name; });

// No record is involved here, so the results show the built-in ranges: raw 5000 giving 0.5 fits
// raw 0..10000 and EU 0..1. Raw 20000 would be 2.0, which appears only once the clamp mode is set
// to 0.
TEST(ConversionTest, DefaultsOfANewConversion) {
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateComObject<COPCConversionBase>(&conversion), S_OK);
  VARTYPE canonical = VT_EMPTY;
  EXPECT_EQ(conversion->GetCanonicalType(&canonical), S_OK);
  EXPECT_EQ(canonical, VT_R8);
  ASSERT_EQ(conversion->SetType(kConversionLinear), S_OK);
  Var out;
  ASSERT_EQ(conversion->RawToEU(&R8(5000), &out), S_OK);
  ExpectDouble(out, 0.5);
  ASSERT_EQ(conversion->RawToEU(&R8(20000), &out), S_OK);
  ExpectDouble(out, 1.0);  // clamp mode 1 by default
  ASSERT_EQ(conversion->SetClampMode(0), S_OK);
  ASSERT_EQ(conversion->RawToEU(&R8(20000), &out), S_OK);
  ExpectDouble(out, 2.0);
}

TEST(ConversionTest, SettersRefuseDegenerateRangesAndKeepTheOldOnes) {
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateComObject<COPCConversionBase>(&conversion), S_OK);
  CComPtr<IKeldaRangeConversion> ranges;
  CComPtr<IKeldaClampingConversion> limits;
  ASSERT_EQ(conversion->QueryInterface(&ranges), S_OK);
  ASSERT_EQ(conversion->QueryInterface(&limits), S_OK);
  double low = 0;
  double high = 0;

  // Reversed ends are accepted for a range, since the formula works in either direction; equal
  // ends are not, as the raw span is a divisor on one way and the EU span on the other.
  EXPECT_EQ(ranges->SetEURange(10, 0), S_OK);
  EXPECT_EQ(ranges->SetEURange(5, 5), E_INVALIDARG);
  ASSERT_EQ(ranges->GetEURange(&low, &high), S_OK);
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(ranges->SetRawRange(7, 7), E_INVALIDARG);
  ASSERT_EQ(ranges->GetRawRange(&low, &high), S_OK);
  // The default upper end is still there after the refused call.
  EXPECT_EQ(high, 10000);

  // Clamp limits are stricter than ranges: the low one must be below the high one, so reversed,
  // equal and NaN limits are all refused and the defaults 0 and 1 stay.
  EXPECT_EQ(limits->SetClampLimits(10, 0), E_INVALIDARG);
  EXPECT_EQ(limits->SetClampLimits(3, 3), E_INVALIDARG);
  EXPECT_EQ(limits->SetClampLimits(kNaN, 1), E_INVALIDARG);
  ASSERT_EQ(limits->GetClampLimits(&low, &high), S_OK);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(limits->GetClampLimits(nullptr, &high), E_POINTER);
}

TEST(ConversionTest, NameIsCopiedBothWays) {
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateComObject<COPCConversionBase>(&conversion), S_OK);
  ASSERT_EQ(conversion->SetName(L"Default Linear"), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(conversion->GetName(&name), S_OK);
  EXPECT_STREQ(name, L"Default Linear");
  // GetName hands out a string that the caller owns and must release with the COM task allocator.
  CoTaskMemFree(name);
}

// A failed scalar conversion must not touch the output: the 42 put there beforehand is still there
// after the text was refused.
TEST(ConversionTest, TextThatIsNoNumberLeavesTheOutputAlone) {
  CComPtr<IKeldaConversion> conversion = Conversion(kLinear);
  Var out = R8(42);
  EXPECT_TRUE(FAILED(conversion->RawToEU(&Bstr(L"pump"), &out)));
  ExpectDouble(out, 42);
  EXPECT_EQ(conversion->RawToEU(nullptr, &out), E_POINTER);
}

TEST(ConversionArrayTest, ConvertsEveryElementIntoAVectorWithTheSameLowerBound) {
  CComPtr<IKeldaConversion> conversion = Conversion(kLinearClamped);
  // The lower bound 5 shows that indexes are carried over and not restarted at 0. The elements
  // scale to 0, 5 and 30, and the last is clamped to 10.
  const Var in = NumericArray<SHORT>(VT_I2, {0, 50, 300}, 5);
  Var out;
  ASSERT_EQ(conversion->RawToEU(&in, &out), S_OK);
  ASSERT_EQ(out->vt, VT_ARRAY | VT_R8);
  LONG lower = 0;
  ASSERT_EQ(SafeArrayGetLBound(out->parray, 1, &lower), S_OK);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(Elements<double>(&out), (std::vector<double>{0.0, 5.0, 10.0}));

  // Source and destination are the same VARIANT, so the source elements must stay readable until
  // the last one is converted. The third element returns as 100 and not 300, because the clamp has
  // already discarded the excess.
  ASSERT_EQ(conversion->EUToRaw(&out, &out), S_OK);  // in place
  EXPECT_EQ(Elements<double>(&out), (std::vector<double>{0.0, 50.0, 100.0}));
}

// In place, the result may replace the source only after every element has succeeded; a partial
// result would destroy the texts. With a separate output the partial array is delivered along with
// the failure code, so callers must look at the code before the elements.
TEST(ConversionArrayTest, AFailingElementLeavesAnArrayConvertedInPlaceAsItWas) {
  CComPtr<IKeldaConversion> conversion = Conversion(kLinear);
  Var value = BstrArray({L"10", L"twenty", L"30"});
  EXPECT_TRUE(FAILED(conversion->RawToEU(&value, &value)));
  ASSERT_EQ(value->vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(quarnel::test::Texts(&value), (std::vector<std::wstring>{L"10", L"twenty", L"30"}));

  // Into another VARIANT the elements before the failure are there.
  Var out;
  EXPECT_TRUE(FAILED(conversion->RawToEU(&value, &out)));
  ASSERT_EQ(out->vt, VT_ARRAY | VT_R8);
  EXPECT_EQ(Elements<double>(&out)[0], 1.0);
}

TEST(ConversionArrayTest, RefusesArraysItCannotIndexAsAVector) {
  CComPtr<IKeldaConversion> conversion = Conversion(kLinear);
  // Two dimensions of two elements each, both starting at index 0: the element type is fine, only
  // the shape is refused.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  Var matrix;
  matrix->vt = VT_ARRAY | VT_R8;
  matrix->parray = SafeArrayCreate(VT_R8, 2, bounds);
  Var out;
  EXPECT_EQ(conversion->RawToEU(&matrix, &out), DISP_E_BADVARTYPE);

  Var vector = R8Array({1, 2});
  // This VARIANT borrows the array of the Var above through its address, so it is not cleared
  // here. An array by reference is refused with a different code than a matrix.
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_ARRAY | VT_R8 | VT_BYREF;
  reference.pparray = &vector->parray;
  EXPECT_EQ(conversion->RawToEU(&reference, &out), E_INVALIDARG);
}

// A reload changes a conversion while the channels' workers convert through it: each conversion sees
// one whole row, never the ranges of one beside those of the other.
TEST(ConversionTest, ConvertersSeeEachRowWholeWhileRowsChange) {
  CComPtr<IKeldaConversion> conversion = Conversion({kConversionLinear, 0, 0, 1000, 0, 100, 0, 1});
  CComQIPtr<IKeldaConversionRow> rows(conversion);
  ASSERT_TRUE(rows);
  SConversionRow wide{kConversionLinear, 0, 0, 1000, 0, 100, 0, 1};  // raw 5 -> 50
  SConversionRow narrow{kConversionLinear, 0, 0, 10, 0, 10, 0, 1};   // raw 5 -> 5; mixed: 0.5 or 500
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      Var in = R8(5);
      // The loop tests its condition last, so each reader converts at least once even if all the
      // rows were applied before it got to run.
      do {
        Var out;
        if (conversion->RawToEU(&in, &out) != S_OK || out->vt != VT_R8 || (out->dblVal != 50 && out->dblVal != 5))
          torn.fetch_add(1);
      } while (!done.load());
    });
  // The conversion starts with the wide row, so beginning with the narrow one makes every pass a
  // real change.
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(rows->ApplyRow(i % 2 == 0 ? &narrow : &wide), S_OK);
  done = true;
  // All readers must have ended before the count is final.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
