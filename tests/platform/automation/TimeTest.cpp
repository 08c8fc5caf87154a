// Dates and times: automation dates, FILETIME and SYSTEMTIME, the local time zone.

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/platform/automation/AutomationTestSupport.h"

namespace quarnel::test {
namespace {

// Checks conversions among SYSTEMTIME fields, automation dates and FILETIME ticks, and then
// between UTC and local time. Inputs come from MakeTime and MakeFileTime; results are compared
// field by field in ExpectTime or as one 64-bit number from Ticks. MakeTime leaves the weekday at
// 0, so a weekday that ExpectTime checks has to be worked out by the function under test. The time
// zone tests change TZ, which the whole process shares, so their fixture saves the old value
// before the test body runs and puts it back in TearDown.
SYSTEMTIME MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

FILETIME MakeFileTime(ULONGLONG ticks) { return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
// The high half is widened before the shift, because shifting a 32-bit DWORD by 32 is undefined.
ULONGLONG Ticks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// A tick is 100 ns, so a millisecond has 10,000 of them.
constexpr ULONGLONG kTicksPerSecond = 10000000;
constexpr ULONGLONG kUnixEpoch = 116444736000000000ull;  // 1970-01-01 as FILETIME

void ExpectTime(const SYSTEMTIME& t, int year, int month, int day, int weekday, int hour, int minute, int second, int ms) {
  EXPECT_EQ(t.wYear, year);
  EXPECT_EQ(t.wMonth, month);
  EXPECT_EQ(t.wDay, day);
  EXPECT_EQ(t.wDayOfWeek, weekday);
  EXPECT_EQ(t.wHour, hour);
  EXPECT_EQ(t.wMinute, minute);
  EXPECT_EQ(t.wSecond, second);
  EXPECT_EQ(t.wMilliseconds, ms);
}

TEST(VariantTime, FromSystemTime) {
  struct Case {
    SYSTEMTIME time;
    double date;
  };
  // The whole part counts days from 1899-12-30 and the fraction is the time of day, taken without
  // its sign. 1899-12-29 06:00 is therefore -1 with a quarter day added away from zero, -1.25 and
  // not -0.75. 15:04:05 is second 54245 of 86400.
  const Case cases[] = {
      {MakeTime(1899, 12, 30), 0.0},
      {MakeTime(1899, 12, 29, 6), -1.25},
      {MakeTime(1900, 1, 1), 2.0},
      {MakeTime(2000, 1, 2, 15, 4, 5), 36527.0 + 54245.0 / 86400.0},
      {MakeTime(2000, 2, 29, 12), 36585.5},
      {MakeTime(100, 1, 1), -657434.0},
      {MakeTime(9999, 12, 31), 2958465.0},
      {MakeTime(2000, 1, 1, 0, 0, 0, 999), 36526.0},  // milliseconds are ignored
  };
  for (const Case& c : cases) {
    SYSTEMTIME time = c.time;
    // No row expects -1, so a call that reports success without writing the date is noticed.
    DATE date = -1;
    EXPECT_TRUE(SystemTimeToVariantTime(&time, &date)) << c.date;
    EXPECT_DOUBLE_EQ(date, c.date);
  }
  // Each entry breaks one field. 1900 has no 29 February because a century year must divide by
  // 400, and the years 99 and 10000 lie just outside the range 100 to 9999.
  const SYSTEMTIME invalid[] = {MakeTime(1900, 2, 29), MakeTime(2001, 2, 29), MakeTime(2000, 13, 1), MakeTime(2000, 0, 1),
                                MakeTime(2000, 4, 31),  MakeTime(2000, 1, 0),  MakeTime(2000, 1, 1, 24), MakeTime(2000, 1, 1, 0, 60),
                                MakeTime(2000, 1, 1, 0, 0, 60), MakeTime(99, 1, 1), MakeTime(10000, 1, 1)};
  for (SYSTEMTIME time : invalid) {
    // A failed call has to leave this value in place.
    DATE date = 123;
    EXPECT_FALSE(SystemTimeToVariantTime(&time, &date)) << time.wYear << "-" << time.wMonth << "-" << time.wDay;
    EXPECT_EQ(date, 123);
  }
  DATE date = 0;
  EXPECT_FALSE(SystemTimeToVariantTime(nullptr, &date));
}

TEST(VariantTime, ToSystemTime) {
  SYSTEMTIME t{};
  ASSERT_TRUE(VariantTimeToSystemTime(-1.25, &t));
  ExpectTime(t, 1899, 12, 29, 5, 6, 0, 0, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(36527.5, &t));
  ExpectTime(t, 2000, 1, 2, 0, 12, 0, 0, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 1e-9, &t));  // rounds to the next midnight
  ExpectTime(t, 1899, 12, 31, 0, 0, 0, 0, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(-657434.0, &t));
  ExpectTime(t, 100, 1, 1, 5, 0, 0, 0, 0);
  // The first two are one day outside the range. The third is 0.1 s before the end of 9999-12-31,
  // so rounding to whole seconds would carry it into the year 10000.
  for (double bad : {-657435.0, 2958466.0, 2958465.0 + (86400.0 - 0.1) / 86400.0, std::nan(""), HUGE_VAL})
    EXPECT_FALSE(VariantTimeToSystemTime(bad, &t)) << bad;
  EXPECT_FALSE(VariantTimeToSystemTime(0, nullptr));
}

TEST(FileTime, ToSystemTimeAndBack) {
  SYSTEMTIME t{};
  FILETIME zero = MakeFileTime(0);
  ASSERT_TRUE(FileTimeToSystemTime(&zero, &t));
  ExpectTime(t, 1601, 1, 1, 1, 0, 0, 0, 0);
  // 1234567 ticks are 123.4567 ms, and the part below a millisecond is cut off, leaving 123.
  FILETIME unix = MakeFileTime(kUnixEpoch + 1234567);
  ASSERT_TRUE(FileTimeToSystemTime(&unix, &t));
  ExpectTime(t, 1970, 1, 1, 4, 0, 0, 0, 123);

  // The inputs are whole milliseconds, so the round trip gives back the same ticks. The last one
  // lies 732 days below the largest signed 64-bit count.
  for (ULONGLONG ticks : std::initializer_list<ULONGLONG>{0, kUnixEpoch, 125911584000000000ull + 5 * kTicksPerSecond + 10000,  // 2000-01-01 00:00:05.001
                          0x7FFFFFFFFFFFFFFFull / 10000 * 10000 - 864000000000ull * 366 * 2}) {
    FILETIME in = MakeFileTime(ticks), out{};
    ASSERT_TRUE(FileTimeToSystemTime(&in, &t)) << ticks;
    ASSERT_TRUE(SystemTimeToFileTime(&t, &out)) << ticks;
    EXPECT_EQ(Ticks(out), ticks / 10000 * 10000);  // SYSTEMTIME keeps milliseconds
  }
  FILETIME leapDay{};
  // The weekday is 0 here but comes back as 4, Thursday: it is derived from the date, not carried
  // through.
  SYSTEMTIME leap = MakeTime(2024, 2, 29, 23, 59, 59, 999);
  ASSERT_TRUE(SystemTimeToFileTime(&leap, &leapDay));
  ASSERT_TRUE(FileTimeToSystemTime(&leapDay, &t));
  ExpectTime(t, 2024, 2, 29, 4, 23, 59, 59, 999);

  // With the top bit set the count would be negative as a signed number, and such values are
  // refused.
  FILETIME negative = MakeFileTime(0x8000000000000000ull);
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &t));
  FILETIME out{};
  // 1600-12-31 is the day before tick 0. The year 30828 is refused as a whole, although the tick
  // range reaches into it.
  for (SYSTEMTIME bad : {MakeTime(1600, 12, 31), MakeTime(30828, 1, 1), MakeTime(2023, 2, 29), MakeTime(2000, 1, 1, 0, 0, 0, 1000)})
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &out)) << bad.wYear;
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &t));
  EXPECT_FALSE(SystemTimeToFileTime(&leap, nullptr));
}

TEST(FileTime, NowComesFromTheRealTimeClock) {
  FILETIME now{};
  // The two clock readings enclose the call, so its result, cut to whole seconds, must lie between
  // them or equal one of them.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(CoFileTimeNow(&now), S_OK);
  const std::time_t after = std::time(nullptr);
  const ULONGLONG seconds = (Ticks(now) - kUnixEpoch) / kTicksPerSecond;
  EXPECT_GE(seconds, static_cast<ULONGLONG>(before));
  EXPECT_LE(seconds, static_cast<ULONGLONG>(after));
  EXPECT_EQ(CoFileTimeNow(nullptr), E_INVALIDARG);

  SYSTEMTIME system{};
  GetSystemTime(&system);
  EXPECT_GE(system.wYear, 2024);
}

// Sets TZ for one test and restores it afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  // An unset TZ is told apart from a set one, since the two can select different zones. tzset then
  // makes the C library read the restored value.
  void TearDown() override {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Only the environment changes here, without tzset, so the functions under test have to notice a
  // new TZ themselves, even when one test switches zones several times.
  void UseZone(const char* zone) { setenv("TZ", zone, 1); }

 private:
  // Initialised when the fixture is constructed, before a test can call UseZone. The text is
  // copied because a later setenv may invalidate the pointer from getenv.
  std::optional<std::string> previous_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(TimeZoneTest, UtcHasNoOffset) {
  UseZone("UTC");
  FILETIME utc = MakeFileTime(kUnixEpoch + 1000 * kTicksPerSecond), local{}, back{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(Ticks(local), Ticks(utc));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));

  // Offsets that would leave the FILETIME range fail instead of wrapping.
  UseZone("UTC-1");
  // POSIX zone strings count westward, so UTC-1 is one hour ahead of UTC. Going to local time adds
  // an hour to the largest value, and going to UTC takes an hour from zero.
  FILETIME last = MakeFileTime(0x7FFFFFFFFFFFFFFFull), first = MakeFileTime(0);
  EXPECT_FALSE(FileTimeToLocalFileTime(&last, &local));
  EXPECT_FALSE(LocalFileTimeToFileTime(&first, &back));
  UseZone("UTC");

  TIME_ZONE_INFORMATION info{};
  // A zone without daylight saving reports UNKNOWN, and month 0 in DaylightDate marks the missing
  // transition.
  EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(info.Bias, 0);
  EXPECT_EQ(std::wstring(info.StandardName), L"UTC");
  EXPECT_EQ(info.DaylightDate.wMonth, 0);
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

TEST_F(TimeZoneTest, EasternTimeFollowsDaylightSaving) {
  UseZone("EST5EDT");
  struct Case {
    SYSTEMTIME utc;
    int localHour;
  };
  // Noon UTC is 7:00 at five hours behind and 8:00 at four. The last two rows enclose the change
  // on 14 March 2021: 06:59:59 UTC is still 01:59:59, and one second later the local clock shows
  // 03:00.
  const Case cases[] = {{MakeTime(2021, 1, 15, 12), 7}, {MakeTime(2021, 7, 15, 12), 8}, {MakeTime(2021, 3, 14, 6, 59, 59), 1},
                        {MakeTime(2021, 3, 14, 7), 3}};
  for (const Case& c : cases) {
    FILETIME utc{}, local{}, back{};
    SYSTEMTIME localTime{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.utc, &utc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &localTime));
    EXPECT_EQ(localTime.wHour, c.localHour) << c.utc.wMonth;
    // The way back must use the offset valid on that date, not today's. No row falls in the
    // repeated hour of autumn, where one local time stands for two UTC times.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(utc)) << c.utc.wMonth;
  }
}

TEST_F(TimeZoneTest, DaylightRulesAreDescribed) {
  struct Rules {
    const char* zone;
    // Minutes to add to local standard time to get UTC, so zones east of Greenwich are negative.
    LONG bias;
    const wchar_t* standardName;
    WORD daylightMonth, daylightWeek, daylightHour;  // week 5: the last in the month
    WORD standardMonth, standardWeek, standardHour;
  };
  // In M10.1.0 the parts are month, week and weekday, here the first Sunday of October. A missing
  // time means 02:00, and /3 means 03:00.
  const Rules zones[] = {
      {"EST5EDT", 300, L"EST", 3, 2, 2, 11, 1, 2},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, L"AEST", 10, 1, 2, 4, 1, 3},  // the year starts in daylight time
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60, L"CET", 3, 5, 2, 10, 5, 3},
  };
  for (const Rules& rules : zones) {
    UseZone(rules.zone);
    TIME_ZONE_INFORMATION info{};
    const DWORD id = GetTimeZoneInformation(&info);
    // Which of the two comes back depends on the day the test runs.
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT) << rules.zone;
    EXPECT_EQ(info.Bias, rules.bias) << rules.zone;
    EXPECT_EQ(info.StandardBias, 0) << rules.zone;
    // Added to Bias during daylight time: 300 - 60 makes 240 minutes for EST5EDT.
    EXPECT_EQ(info.DaylightBias, -60) << rules.zone;
    EXPECT_EQ(std::wstring(info.StandardName), rules.standardName);
    EXPECT_EQ(info.DaylightDate.wMonth, rules.daylightMonth) << rules.zone;
    EXPECT_EQ(info.DaylightDate.wDayOfWeek, 0) << rules.zone;
    EXPECT_EQ(info.DaylightDate.wDay, rules.daylightWeek) << rules.zone;
    EXPECT_EQ(info.DaylightDate.wHour, rules.daylightHour) << rules.zone;
    EXPECT_EQ(info.StandardDate.wMonth, rules.standardMonth) << rules.zone;
    EXPECT_EQ(info.StandardDate.wDayOfWeek, 0) << rules.zone;
    EXPECT_EQ(info.StandardDate.wDay, rules.standardWeek) << rules.zone;
    EXPECT_EQ(info.StandardDate.wHour, rules.standardHour) << rules.zone;
  }
}

TEST_F(TimeZoneTest, LocalTimeUsesTheZone) {
  UseZone("UTC-3");
  SYSTEMTIME system{}, local{};
  GetSystemTime(&system);
  GetLocalTime(&local);
  // Adding 24 keeps the difference positive across midnight: 22:00 UTC is 01:00 local, and (1 - 22
  // + 24) % 24 is 3.
  const int difference = (local.wHour - system.wHour + 24) % 24;
  // The clock is read twice. If the hour turns between the readings the difference is 4, which can
  // only happen when the first reading was in minute 59.
  EXPECT_TRUE(difference == 3 || (difference == 4 && system.wMinute == 59)) << difference;
}

}  // namespace
}  // namespace quarnel::test
