/*
 * Checks that GetCurrentFileTimeValue follows the innermost CFileTimeSourceOverride in scope and
 * returns to the enclosing one, and at last to the real clock, as each goes out of scope.
 */
#include <gtest/gtest.h>

#include "runtime/core/scheduling/FileTimeClock.h"
#include "tests/runtime/core/scheduling/SchedulerTestSupport.h"

namespace {

constexpr LONGLONG kHourMs = 3600 * 1000;
constexpr ULONGLONG kMinuteUnits = 60 * 1000 * kFileTimeUnitsPerMs;

// True when a reading lies within a minute of an expected value.
bool Near(ULONGLONG reading, ULONGLONG expected) {
  // The minute is added on both sides instead of subtracting, since the values are unsigned and a
  // difference below zero would wrap to a huge number.
  return reading + kMinuteUnits > expected && reading < expected + kMinuteUnits;
}

TEST(FileTimeClockTest, OverridesNestAndRestoreTheRealClock) {
  EXPECT_EQ(GetCurrentFileTime(nullptr), E_POINTER);
  FILETIME real{};
  ASSERT_EQ(GetCurrentFileTime(&real), S_OK);
  {
    CShiftedClock behind;
    behind.ShiftMs(-kHourMs);
    CFileTimeSourceOverride outer(&behind);
    EXPECT_TRUE(Near(GetCurrentFileTimeValue(), FileTimeValue(real) - kHourMs * kFileTimeUnitsPerMs));
    {
      CShiftedClock ahead;
      ahead.ShiftMs(kHourMs);
      CFileTimeSourceOverride inner(&ahead);
      EXPECT_TRUE(Near(GetCurrentFileTimeValue(), FileTimeValue(real) + kHourMs * kFileTimeUnitsPerMs));
    }
    EXPECT_TRUE(Near(GetCurrentFileTimeValue(), FileTimeValue(real) - kHourMs * kFileTimeUnitsPerMs));
  }
  EXPECT_TRUE(Near(GetCurrentFileTimeValue(), FileTimeValue(real)));
}

}  // namespace
