/*
 * Checks conversions from calendar and file times to day-number dates, FILETIME comparisons and
 * the time zone bias. Calendar conversion is tested without a zone, while the file time and bias
 * tests run under a fixed zone set through the environment. That setting is shared by the whole
 * process, so the fixture puts the old one back after each test.
 */
#include "runtime/core/util/TimeUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/automation/oleauto.h"

namespace {

struct CalendarCase {
  WORD year, month, day, hour, minute, second;
  BOOL accepted;
  DATE date;
};

TEST(SystemTimeToDateTest, DaysSinceTheEpochWithTheTimeAsFraction) {
  // Day 0 is 30 December 1899. Before it the time fraction still counts away from zero, so 06:00
  // on day -1 is -1.25, not -0.75. 1900 is not a leap year, which puts 1 March at 2 + 31 + 28 =
  // 61.
  const CalendarCase cases[] = {
      {1899, 12, 30, 0, 0, 0, TRUE, 0.0},
      {1899, 12, 29, 6, 0, 0, TRUE, -1.25},
      {1899, 12, 31, 12, 0, 0, TRUE, 1.5},
      {1900, 1, 1, 0, 0, 0, TRUE, 2.0},
      {1900, 3, 1, 0, 0, 0, TRUE, 61.0},
      {2000, 2, 29, 18, 0, 0, TRUE, 36585.75},
      {2000, 3, 1, 0, 0, 0, TRUE, 36586.0},
      {9999, 12, 31, 0, 0, 0, TRUE, 2958465.0},
      {1900, 2, 29, 0, 0, 0, FALSE, 0},
      {2100, 2, 29, 0, 0, 0, FALSE, 0},
      {2023, 4, 31, 0, 0, 0, FALSE, 0},
      {2023, 1, 0, 0, 0, 0, FALSE, 0},
      {2023, 0, 1, 0, 0, 0, FALSE, 0},
      {2023, 13, 1, 0, 0, 0, FALSE, 0},
      {10000, 1, 1, 0, 0, 0, FALSE, 0},
      {2023, 1, 1, 24, 0, 0, FALSE, 0},
      {2023, 1, 1, 0, 60, 0, FALSE, 0},
      {2023, 1, 1, 0, 0, 60, FALSE, 0},
  };
  for (const CalendarCase& c : cases) {
    // The starting value shows that a rejected time leaves the output untouched.
    DATE date = 123.0;
    EXPECT_EQ(SystemTimeToDate(c.year, c.month, c.day, c.hour, c.minute, c.second, &date), c.accepted)
        << c.year << "-" << c.month << "-" << c.day;
    EXPECT_DOUBLE_EQ(date, c.accepted ? c.date : 123.0) << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_FALSE(SystemTimeToDate(2000, 1, 1, 0, 0, 0, nullptr));
}

TEST(FileTimeCompareTest, ComparesTheUnsigned64BitValue) {
  // The low half comes first: these are 0x1FFFFFFFF and 0x200000000, so comparing low halves first
  // would reverse them. The third value would turn negative if the comparison were signed.
  const FILETIME low = {0xFFFFFFFF, 1};
  const FILETIME high = {0, 2};
  const FILETIME highBit = {0, 0x80000000};
  EXPECT_TRUE(FileTimeEarlier(low, high));
  EXPECT_TRUE(FileTimeEarlier(high, highBit));
  EXPECT_TRUE(FileTimeLater(high, low));
  EXPECT_FALSE(FileTimeLater(low, low));
  EXPECT_TRUE(FileTimeNotLater(low, low));
  EXPECT_TRUE(FileTimeNotLess(low, low));
  EXPECT_FALSE(FileTimeNotLess(low, high));
  EXPECT_TRUE(FileTimeEquals(low, FILETIME{0xFFFFFFFF, 1}));
  EXPECT_TRUE(FileTimeDiffers(low, high));
  EXPECT_FALSE(FileTimeIsSet(g_ftNull));
  EXPECT_TRUE(FileTimeIsSet(FILETIME{1, 0}));
  EXPECT_TRUE(FileTimeEquals(FileTimeMax(low, high), high));
  EXPECT_TRUE(FileTimeEquals(FileTimeMax(high, low), high));
}

// Runs with a fixed time zone three hours east of UTC, without daylight saving.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("TZ");
    hadPrevious_ = previous != nullptr;
    // The text is copied because changing the environment can invalidate the pointer. The separate
    // flag tells an unset variable from an empty one.
    if (hadPrevious_) previous_ = previous;
    // POSIX zone offsets are what is added to local time to reach UTC, so minus three means east.
    setenv("TZ", "QRT-3", 1);
  }
  void TearDown() override {
    if (hadPrevious_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  bool hadPrevious_ = false;
  std::string previous_;
};

TEST_F(LocalTimeTest, FileTimeToDateGivesLocalTimeWithoutMilliseconds) {
  // The third field is the day of the week and the fourth the day. Midnight UTC on 1 January 2000
  // is 03:00 local, giving 36526 + 3/24 = 36526.125 with the 999 milliseconds dropped.
  SYSTEMTIME utc = {2000, 1, 6, 1, 0, 0, 0, 999};
  FILETIME time;
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &time));
  DATE date = 0;
  EXPECT_TRUE(FileTimeToDate(time, &date));
  EXPECT_DOUBLE_EQ(date, 36526.125);
  EXPECT_FALSE(FileTimeToDate(time, nullptr));
}

TEST_F(LocalTimeTest, TimeZoneBiasInMinutes) {
  LONG minutes = 1;
  EXPECT_TRUE(GetTimeZoneBias(&minutes));
  // The bias is UTC minus local time, hence negative east of UTC: -3 * 60 = -180.
  EXPECT_EQ(minutes, -180);
  EXPECT_FALSE(GetTimeZoneBias(nullptr));
}

}  // namespace
