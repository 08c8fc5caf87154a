#pragma once
// Internal calendar helpers of the automation layer (proleptic Gregorian calendar).

#include <string>

#include "platform/automation/oleauto.h"

namespace automation {

// The DATE range: 1 January 100 to 31 December 9999, 23:59:59.
inline constexpr double kMinDate = -657434.0;
inline constexpr double kMaxDateExclusive = 2958466.0;

// Days since 1 January 1970 of a civil date, and back.
long long DaysFromCivil(long long year, unsigned month, unsigned day);
void CivilFromDays(long long days, long long* year, unsigned* month, unsigned* day);
unsigned DaysInMonth(long long year, unsigned month);

// The fixed English text of a date: "1/2/2000 3:04:05 PM"; the date alone when the time is
// midnight, the time alone when the date part is 0 (30 December 1899). False outside the range.
bool FormatDate(DATE date, std::string* text);

// Reads "M/D/YYYY[ h:mm[:ss][ AM|PM]]", "YYYY-MM-DD[( |T)HH:MM[:SS]]" and "h:mm[:ss][ AM|PM]"
// (the date part 0); a two-digit year means 1930..2029. False when the text is not such a date.
bool ParseDate(const OLECHAR* text, std::size_t length, DATE* date);

}  // namespace automation
