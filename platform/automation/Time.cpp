// Calendar, FILETIME, SYSTEMTIME and automation dates; the local time zone comes from TZ.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/automation/DateTime.h"

namespace automation {

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000;
constexpr ULONGLONG kTicksPerDay = 86400 * kTicksPerSecond;
constexpr long long kFileTimeEpochDays = -134774;   // 1 January 1601, in days since 1970
constexpr long long kDateEpochDays = -25569;        // 30 December 1899, in days since 1970
constexpr long long kUnixEpochSeconds = 11644473600;  // 1970 in seconds since 1601
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// The C library guards its zone state with a lock of its own that thread checkers cannot see;
// ours orders every re-read of TZ and every local-time conversion for them too.
std::mutex& ZoneLock() {
  static std::mutex lock;
  return lock;
}

bool IsLeapYear(long long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

ULONGLONG Ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void SetTicks(ULONGLONG ticks, FILETIME* time) {
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

WORD DayOfWeek(long long days) { return static_cast<WORD>(((days % 7) + 7 + 4) % 7); }  // 1970-01-01 was a Thursday

// Calendar day (days since 1970) and second of the day into a SYSTEMTIME.
void FillSystemTime(long long days, long long second, WORD milliseconds, SYSTEMTIME* out) {
  long long year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  out->wDayOfWeek = DayOfWeek(days);
  out->wHour = static_cast<WORD>(second / 3600);
  out->wMinute = static_cast<WORD>(second / 60 % 60);
  out->wSecond = static_cast<WORD>(second % 60);
  out->wMilliseconds = milliseconds;
}

bool IsValidTimeOfDay(const SYSTEMTIME& time) {
  return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

bool IsValidCalendarDate(const SYSTEMTIME& time) {
  return time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 && time.wDay <= DaysInMonth(time.wYear, time.wMonth);
}

long long SecondOfDay(const SYSTEMTIME& time) { return time.wHour * 3600LL + time.wMinute * 60LL + time.wSecond; }

// Seconds east of UTC in force at the instant (Unix seconds) in the process time zone.
bool LocalOffset(long long unixSeconds, long* offset, bool* daylight = nullptr) {
  const time_t instant = static_cast<time_t>(unixSeconds);
  tm local{};
  if (localtime_r(&instant, &local) == nullptr) return false;
  *offset = local.tm_gmtoff;
  if (daylight != nullptr) *daylight = local.tm_isdst > 0;
  return true;
}

long long UnixSeconds(ULONGLONG ticks) { return static_cast<long long>(ticks / kTicksPerSecond) - kUnixEpochSeconds; }

// A FILETIME moved by a zone offset; false when the result leaves 0..kMaxFileTime.
bool ShiftTicks(ULONGLONG ticks, long long seconds, FILETIME* out) {
  const __int128 shifted = static_cast<__int128>(ticks) + static_cast<__int128>(seconds) * kTicksPerSecond;
  if (shifted < 0 || shifted > static_cast<__int128>(kMaxFileTime)) return false;
  SetTicks(static_cast<ULONGLONG>(shifted), out);
  return true;
}

void CopyName(const char* name, WCHAR (&target)[32]) {
  std::size_t i = 0;
  for (; name != nullptr && name[i] != '\0' && i + 1 < 32; ++i) target[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  target[i] = 0;
}

// A yearly transition as the platform describes it: month, weekday, its occurrence in the month
// (5 for the last), and the local wall-clock time just before the change.
void DescribeTransition(long long instant, long offsetBefore, SYSTEMTIME* rule) {
  const long long local = instant + offsetBefore;
  const long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  FillSystemTime(days, local - days * 86400, 0, rule);
  const unsigned occurrence = (rule->wDay - 1) / 7 + 1;
  rule->wDay = static_cast<WORD>(rule->wDay + 7u > DaysInMonth(rule->wYear, rule->wMonth) ? 5 : occurrence);
  rule->wYear = 0;
}

// First second at or after `from` whose daylight state differs from the state at `from` (which
// is known to change before `to`).
long long FindChange(long long from, long long to) {
  long offset = 0;
  bool daylightAtFrom = false, daylight = false;
  LocalOffset(from, &offset, &daylightAtFrom);
  while (to - from > 1) {
    const long long middle = from + (to - from) / 2;
    LocalOffset(middle, &offset, &daylight);
    (daylight == daylightAtFrom ? from : to) = middle;
  }
  return to;
}

}  // namespace

long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long long days, long long* year, unsigned* month, unsigned* day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  *month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

unsigned DaysInMonth(long long year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace automation

using namespace automation;

HRESULT CoFileTimeNow(FILETIME* now) {
  if (now == nullptr) return E_INVALIDARG;
  GetSystemTimeAsFileTime(now);
  return S_OK;
}

void GetSystemTimeAsFileTime(LPFILETIME now) {
  if (now == nullptr) return;
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  const long long ticks = (static_cast<long long>(clock.tv_sec) + kUnixEpochSeconds) * static_cast<long long>(kTicksPerSecond) +
                          clock.tv_nsec / 100;
  SetTicks(static_cast<ULONGLONG>(std::max(ticks, 0LL)), now);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) return FALSE;
  const ULONGLONG ticks = Ticks(*fileTime);
  if (ticks > kMaxFileTime) return FALSE;
  const ULONGLONG ticksOfDay = ticks % kTicksPerDay;
  FillSystemTime(kFileTimeEpochDays + static_cast<long long>(ticks / kTicksPerDay),
                 static_cast<long long>(ticksOfDay / kTicksPerSecond),
                 static_cast<WORD>(ticksOfDay % kTicksPerSecond / 10000), systemTime);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (systemTime == nullptr || fileTime == nullptr) return FALSE;
  const SYSTEMTIME& t = *systemTime;
  if (t.wYear < 1601 || t.wYear > 30827 || !IsValidCalendarDate(t) || !IsValidTimeOfDay(t)) return FALSE;
  const long long days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) - kFileTimeEpochDays;
  const ULONGLONG ticks = static_cast<ULONGLONG>(days) * kTicksPerDay +
                          static_cast<ULONGLONG>(SecondOfDay(t)) * kTicksPerSecond + t.wMilliseconds * 10000ull;
  SetTicks(ticks, fileTime);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  if (utc == nullptr || local == nullptr) return FALSE;
  const std::lock_guard<std::mutex> guard(ZoneLock());
  tzset();
  const ULONGLONG ticks = Ticks(*utc);
  long offset = 0;
  if (!LocalOffset(UnixSeconds(ticks), &offset)) return FALSE;
  return ShiftTicks(ticks, offset, local) ? TRUE : FALSE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  if (local == nullptr || utc == nullptr) return FALSE;
  const std::lock_guard<std::mutex> guard(ZoneLock());
  tzset();
  const ULONGLONG ticks = Ticks(*local);
  // The offset depends on the UTC instant being sought: guess it from the local reading, then
  // take the offset in force at the guess.
  long guess = 0, offset = 0;
  if (!LocalOffset(UnixSeconds(ticks), &guess) || !LocalOffset(UnixSeconds(ticks) - guess, &offset)) return FALSE;
  return ShiftTicks(ticks, -offset, utc) ? TRUE : FALSE;
}

INT SystemTimeToVariantTime(LPSYSTEMTIME systemTime, DATE* date) {
  if (systemTime == nullptr || date == nullptr) return FALSE;
  const SYSTEMTIME& t = *systemTime;
  // Milliseconds are ignored, as on the platform the system was designed on.
  if (t.wYear < 100 || t.wYear > 9999 || !IsValidCalendarDate(t) || t.wHour >= 24 || t.wMinute >= 60 || t.wSecond >= 60)
    return FALSE;
  const long long days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) - kDateEpochDays;
  const double fraction = static_cast<double>(SecondOfDay(t)) / 86400.0;
  // Before 1899-12-30 the fraction still counts forward in the day while the day number is negative.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return TRUE;
}

INT VariantTimeToSystemTime(DATE date, LPSYSTEMTIME systemTime) {
  if (systemTime == nullptr || !(date >= kMinDate && date < kMaxDateExclusive)) return FALSE;
  const double whole = std::trunc(date);
  long long days = static_cast<long long>(whole);
  long long second = std::llround(std::fabs(date - whole) * 86400.0);
  if (second >= 86400) {
    ++days;
    second -= 86400;
  }
  if (days >= static_cast<long long>(kMaxDateExclusive)) return FALSE;
  FillSystemTime(days + kDateEpochDays, second, 0, systemTime);
  return TRUE;
}

void GetSystemTime(LPSYSTEMTIME now) {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  FileTimeToSystemTime(&time, now);
}

void GetLocalTime(LPSYSTEMTIME now) {
  FILETIME utc{}, local{};
  GetSystemTimeAsFileTime(&utc);
  if (FileTimeToLocalFileTime(&utc, &local)) FileTimeToSystemTime(&local, now);
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) {
  if (info == nullptr) return TIME_ZONE_ID_INVALID;
  *info = TIME_ZONE_INFORMATION{};
  const std::lock_guard<std::mutex> guard(ZoneLock());
  tzset();
  const long long now = static_cast<long long>(time(nullptr));
  const time_t nowInstant = static_cast<time_t>(now);
  tm localNow{};
  if (localtime_r(&nowInstant, &localNow) == nullptr) return TIME_ZONE_ID_INVALID;
  const long offsetNow = localNow.tm_gmtoff;
  const bool daylightNow = localNow.tm_isdst > 0;
  // Samples at the start of every month of this year show the standard and daylight offsets
  // and the months in which the state changes.
  const long long year = localNow.tm_year + 1900;
  long standardOffset = offsetNow, daylightOffset = offsetNow;
  bool haveStandard = !daylightNow, haveDaylight = daylightNow;
  long long previous = DaysFromCivil(year, 1, 1) * 86400;
  bool previousDaylight = false;
  long offset = 0;
  LocalOffset(previous, &offset, &previousDaylight);
  for (unsigned month = 2; month <= 13; ++month) {
    const long long sample = DaysFromCivil(month == 13 ? year + 1 : year, month == 13 ? 1 : month, 1) * 86400;
    bool daylight = false;
    LocalOffset(sample, &offset, &daylight);
    (daylight ? daylightOffset : standardOffset) = offset;
    (daylight ? haveDaylight : haveStandard) = true;
    if (daylight != previousDaylight) {
      const long long change = FindChange(previous, sample);
      long before = 0;
      LocalOffset(change - 1, &before);
      DescribeTransition(change, before, daylight ? &info->DaylightDate : &info->StandardDate);
    }
    previous = sample;
    previousDaylight = daylight;
  }
  info->Bias = -standardOffset / 60;
  CopyName(tzname[0], info->StandardName);
  CopyName(tzname[1], info->DaylightName);
  if (!haveDaylight || !haveStandard) {
    info->DaylightDate = SYSTEMTIME{};
    info->StandardDate = SYSTEMTIME{};
    return TIME_ZONE_ID_UNKNOWN;
  }
  info->DaylightBias = -(daylightOffset - standardOffset) / 60;
  return daylightNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
