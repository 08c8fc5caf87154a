/*
 * Tests CreateConversion, which builds a conversion from a configuration row or, when the pointer
 * passed in already holds one, refreshes that object in place. A row is accepted or refused as a
 * whole: a refused one gives E_INVALIDARG and leaves the pointer and the conversion behind it as
 * they were. Because others may hold the same object and convert during a refresh, the last test
 * checks that a reader never sees a mix of two rows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/com/ComPtr.h"
#include "runtime/core/signals/ConversionFactory.h"
#include "tests/runtime/core/interfaces/ConfigurationRecordTestSupport.h"
#include "tests/runtime/core/signals/ReloadTestSupport.h"
#include "tests/runtime/core/values/ValueTestSupport.h"

namespace {

using quarnel::test::CTestRecord;
using quarnel::test::Elements;
using quarnel::test::R8;
using quarnel::test::R8Array;
using quarnel::test::Var;

// Type 1 is linear: raw 50 of 0..100 gives 5 of 0..10. Type 2 takes the square root of the raw
// fraction: raw 100 of 0..400 is 0.25, its root 0.5, hence 50 of 0..100.
CTestRecord Scaled(LONG type, double euLow, double euHigh, double rawLow, double rawHigh) {
  CTestRecord row;
  row.Set(L"Type", type).Set(L"Clamping", 0);
  row.Set(L"LowEU", euLow).Set(L"HighEU", euHigh).Set(L"LowIR", rawLow).Set(L"HighIR", rawHigh);
  return row;
}

double ToEU(IKeldaConversion* conversion, double raw) {
  Var out;
  EXPECT_EQ(conversion->RawToEU(&R8(raw), &out), S_OK);
  return out->dblVal;
}

TEST(ConversionFactoryTest, ReadsOnlyTheColumnsTheRowTypeUses) {
  CTestRecord plain;
  plain.Set(L"Type", 0).Set(L"Clamping", 0);
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateConversion(plain, conversion), S_OK);
  ASSERT_TRUE(conversion);
  EXPECT_EQ(ToEU(conversion, 70), 70);

  CTestRecord withoutLimits = plain;
  // Mode 2 needs LowClamp and HighClamp, which this row lacks.
  withoutLimits.Set(L"Clamping", 2);
  CComPtr<IKeldaConversion> none;
  EXPECT_EQ(CreateConversion(withoutLimits, none), E_INVALIDARG);
  EXPECT_FALSE(none);  // nothing is kept of a row that failed
}

TEST(ConversionFactoryTest, ARefusedRowChangesNothingOfTheConversionItRefreshes) {
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateConversion(Scaled(1, 0, 10, 0, 100), conversion), S_OK);
  IKeldaConversion* const original = conversion;

  // The first row has an empty raw range (5..5), the second an empty EU range (7..7).
  const CTestRecord badRanges[] = {Scaled(2, 0, 100, 5, 5), Scaled(2, 7, 7, 0, 400)};
  for (const CTestRecord& row : badRanges) {
    EXPECT_EQ(CreateConversion(row, conversion), E_INVALIDARG);
    LONG type = 0;
    ASSERT_EQ(conversion->GetType(&type), S_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(ToEU(conversion, 50), 5);
  }
  CTestRecord badLimits = Scaled(2, 0, 100, 0, 400);
  badLimits.Set(L"Clamping", 2).Set(L"LowClamp", 9).Set(L"HighClamp", 1);
  EXPECT_EQ(CreateConversion(badLimits, conversion), E_INVALIDARG);
  LONG mode = -1;
  ASSERT_EQ(conversion->GetClampMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);

  ASSERT_EQ(CreateConversion(Scaled(2, 0, 100, 0, 400), conversion), S_OK);
  EXPECT_EQ(conversion.p, original);  // refreshed in place
  EXPECT_EQ(ToEU(conversion, 100), 50);
}

TEST(ConversionFactoryTest, ATypeZeroRowClampingToEUUsesItsOwnRange) {
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateConversion(Scaled(1, 0, 10, 0, 100), conversion), S_OK);
  CTestRecord none;
  // The range runs downwards, from 20 to -20, and still clamps to the span between: 70 becomes 20
  // and -70 becomes -20.
  none.Set(L"Type", 0).Set(L"Clamping", 1).Set(L"LowEU", 20).Set(L"HighEU", -20);
  ASSERT_EQ(CreateConversion(none, conversion), S_OK);
  EXPECT_EQ(ToEU(conversion, 70), 20);  // not the 0..10 the conversion held before
  EXPECT_EQ(ToEU(conversion, -70), -20);
  // An empty range is no error for type 0, unlike for types 1 and 2; it just does not clamp, so 70
  // passes through.
  none.Set(L"LowEU", 4).Set(L"HighEU", 4);
  ASSERT_EQ(CreateConversion(none, conversion), S_OK);
  EXPECT_EQ(ToEU(conversion, 70), 70);
}

// Readers convert while a loader keeps switching the conversion between two rows and trying a
// third that is refused: every array comes out whole from one of the two rows.
TEST(ConversionFactoryTest, ReadersSeeOneWholeRowWhileItIsReloaded) {
  const CTestRecord rowA = Scaled(1, 0, 10, 0, 100);   // raw 100 -> 10
  const CTestRecord rowB = Scaled(2, 0, 100, 0, 400);  // raw 100 -> 50
  const CTestRecord refused = Scaled(1, 3, 3, 0, 400);
  CComPtr<IKeldaConversion> conversion;
  ASSERT_EQ(CreateConversion(rowA, conversion), S_OK);

  std::atomic<int> torn{0};
  const CComPtr<IKeldaConversion> tag = conversion;  // what a tag holds
  // Four equal inputs, so a switch of rows in the middle of the array would show as unequal
  // results.
  const Var in = R8Array({100, 100, 100, 100});
  quarnel::test::ReadWhileReloading(
      3, 3000,
      [&] {
        Var out;
        if (FAILED(tag->RawToEU(&in, &out))) {
          ++torn;
          return;
        }
        const std::vector<double> values = Elements<double>(&out);
        for (double value : values) {
          // Equal values are not enough: type 1 with the second row's ranges would give 25
          // throughout, so only 10 and 50 pass.
          if (value != values.front() || (value != 10 && value != 50)) ++torn;
        }
      },
      [&](int round) {
        EXPECT_EQ(CreateConversion(round % 2 != 0 ? rowB : rowA, conversion), S_OK);
        EXPECT_EQ(CreateConversion(refused, conversion), E_INVALIDARG);
      });
  EXPECT_EQ(torn, 0);
}

}  // namespace
