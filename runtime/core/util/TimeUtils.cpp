/*
 * Turns calendar and file times into automation dates and reads the time zone's bias.
 * FileTimeToDate shifts and splits a file time, then leaves the range checks and day arithmetic to
 * SystemTimeToDate.
 */
#include "runtime/core/util/TimeUtils.h"

#include "platform/automation/oleauto.h"

namespace {

bool IsLeapYear(long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

constexpr long kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr WORD kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Day number of 30 December 1899 in the count of the formula below.
constexpr long kDayZero = 693959;

}  // namespace

BOOL SystemTimeToDate(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, DATE* date) {
  if (date == nullptr || year > 9999 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) {
    return FALSE;
  }
  const bool leap = IsLeapYear(year);
  const WORD monthLength = (month == 2 && leap) ? 29 : kDaysInMonth[month - 1];
  if (day == 0 || day > monthLength) return FALSE;

  const long y = year;
  // The leap-day terms already include the current year's own leap day, so January and February of
  // a leap year take it back below. For 29 February 2000 this gives 730545, less 1, less 693959:
  // 36585; 1 March gives 36586.
  long dayNumber = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[month - 1] + day;
  if (leap && month <= 2) --dayNumber;
  dayNumber -= kDayZero;

  // The fraction is the part of the day gone by, added to the size of the day number: 06:00 on 29
  // December 1899 is day -1 and gives -1.25, not -0.75.
  const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  *date = dayNumber >= 0 ? dayNumber + fraction : dayNumber - fraction;
  return TRUE;
}

BOOL FileTimeToDate(const FILETIME& utc, DATE* date) {
  if (date == nullptr) return FALSE;
  FILETIME local;
  SYSTEMTIME st;
  // The shift to local time comes before the split, because SystemTimeToDate takes its fields as
  // they stand.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return FALSE;
  return SystemTimeToDate(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, date);
}

BOOL GetTimeZoneBias(LONG* minutes) {
  if (minutes == nullptr) return FALSE;
  *minutes = 0;
  TIME_ZONE_INFORMATION info{};
  if (GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) return FALSE;
  *minutes = info.Bias;
  return TRUE;
}
