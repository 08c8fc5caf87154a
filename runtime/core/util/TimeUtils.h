#pragma once
// FILETIME comparisons and the conversion of times to OLE automation dates.
// All comparisons are of the 64-bit unsigned value, high word first.

#include "platform/automation/types.h"

// The null time: both words 0; it marks a time stamp that was never set.
inline constexpr FILETIME g_ftNull = {0, 0};

inline ULONGLONG FileTimeValue(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline bool FileTimeEquals(const FILETIME& a, const FILETIME& b) { return FileTimeValue(a) == FileTimeValue(b); }
inline bool FileTimeDiffers(const FILETIME& a, const FILETIME& b) { return FileTimeValue(a) != FileTimeValue(b); }
inline bool FileTimeEarlier(const FILETIME& a, const FILETIME& b) { return FileTimeValue(a) < FileTimeValue(b); }
inline bool FileTimeNotLater(const FILETIME& a, const FILETIME& b) { return FileTimeValue(a) <= FileTimeValue(b); }
inline bool FileTimeLater(const FILETIME& a, const FILETIME& b) { return FileTimeValue(a) > FileTimeValue(b); }
inline bool FileTimeNotLess(const FILETIME& a, const FILETIME& b) { return FileTimeValue(a) >= FileTimeValue(b); }
inline bool FileTimeIsSet(const FILETIME& time) { return FileTimeDiffers(time, g_ftNull); }

// The later of the two; b when they are equal.
inline FILETIME FileTimeMax(const FILETIME& a, const FILETIME& b) { return FileTimeLater(a, b) ? a : b; }

// A UTC time as a local-time automation date (milliseconds dropped). FALSE, and the date
// untouched, when a step fails.
BOOL FileTimeToDate(const FILETIME& utc, DATE* date);

// The automation date of a calendar time: days since 30 December 1899, the time of day as
// the fraction (counted away from day 0 for days before it). FALSE, and the date untouched,
// for a year above 9999 or a month, day, hour, minute or second out of range.
BOOL SystemTimeToDate(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, DATE* date);

// The time zone's bias in minutes (UTC = local time + bias), without the standard or daylight
// bias. FALSE, and 0 minutes, when the time-zone information cannot be read.
BOOL GetTimeZoneBias(LONG* minutes);
