// The fixed English text form of automation dates.

#include <cstdio>

#include "platform/automation/DateTime.h"

namespace automation {

namespace {

bool IsBlank(OLECHAR c) { return c == L' ' || c == L'\t'; }

class DateReader {
 public:
  DateReader(const OLECHAR* text, std::size_t length) : text_(text), end_(length) {
    while (end_ > 0 && IsBlank(text_[end_ - 1])) --end_;
    SkipBlanks();
  }

  bool AtEnd() const { return position_ >= end_; }
  std::size_t Position() const { return position_; }
  void Rewind(std::size_t position) { position_ = position; }

  void SkipBlanks() {
    while (position_ < end_ && IsBlank(text_[position_])) ++position_;
  }

  // 1..maxDigits decimal digits; their count in *digits.
  bool Number(int maxDigits, unsigned* value, int* digits = nullptr) {
    int count = 0;
    *value = 0;
    while (position_ < end_ && count < maxDigits && text_[position_] >= L'0' && text_[position_] <= L'9') {
      *value = *value * 10 + static_cast<unsigned>(text_[position_++] - L'0');
      ++count;
    }
    if (digits != nullptr) *digits = count;
    return count > 0;
  }

  bool Char(OLECHAR c) {
    if (position_ < end_ && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }

  // "AM" or "PM" in any case: 0, 1, or -1 when neither is there.
  int Meridiem() {
    if (end_ - position_ < 2) return -1;
    const OLECHAR first = static_cast<OLECHAR>(text_[position_] | 0x20);
    const OLECHAR second = static_cast<OLECHAR>(text_[position_ + 1] | 0x20);
    if (second != L'm' || (first != L'a' && first != L'p')) return -1;
    position_ += 2;
    return first == L'p' ? 1 : 0;
  }

 private:
  const OLECHAR* text_;
  std::size_t end_;
  std::size_t position_ = 0;
};

// "h:mm[:ss][ AM|PM]" into the second of the day.
bool ReadTime(DateReader& reader, SYSTEMTIME* time) {
  unsigned hour = 0, minute = 0, second = 0;
  int digits = 0;
  if (!reader.Number(2, &hour) || !reader.Char(L':') || !reader.Number(2, &minute, &digits) || digits != 2) return false;
  if (reader.Char(L':') && (!reader.Number(2, &second, &digits) || digits != 2)) return false;
  reader.SkipBlanks();
  const int meridiem = reader.Meridiem();
  if (meridiem >= 0) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + (meridiem == 1 ? 12 : 0);
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  time->wHour = static_cast<WORD>(hour);
  time->wMinute = static_cast<WORD>(minute);
  time->wSecond = static_cast<WORD>(second);
  return true;
}

unsigned WidenYear(unsigned year, int digits) { return digits <= 2 ? year + (year < 30 ? 2000 : 1900) : year; }

// "M/D/YYYY" or "YYYY-MM-DD".
bool ReadDate(DateReader& reader, SYSTEMTIME* time) {
  unsigned first = 0, second = 0, third = 0;
  int digits = 0, yearDigits = 0;
  if (!reader.Number(4, &first, &digits)) return false;
  if (digits == 4 && reader.Char(L'-')) {
    if (!reader.Number(2, &second) || !reader.Char(L'-') || !reader.Number(2, &third)) return false;
    time->wYear = static_cast<WORD>(first);
    time->wMonth = static_cast<WORD>(second);
    time->wDay = static_cast<WORD>(third);
    return true;
  }
  if (digits > 2 || !reader.Char(L'/') || !reader.Number(2, &second) || !reader.Char(L'/') ||
      !reader.Number(4, &third, &yearDigits))
    return false;
  time->wYear = static_cast<WORD>(WidenYear(third, yearDigits));
  time->wMonth = static_cast<WORD>(first);
  time->wDay = static_cast<WORD>(second);
  return true;
}

}  // namespace

bool FormatDate(DATE date, std::string* text) {
  SYSTEMTIME time{};
  if (!VariantTimeToSystemTime(date, &time)) return false;
  const bool dayZero = time.wYear == 1899 && time.wMonth == 12 && time.wDay == 30;
  const bool midnight = time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0;
  char buffer[48];
  int used = 0;
  if (!dayZero) used = std::snprintf(buffer, sizeof buffer, "%u/%u/%u", time.wMonth, time.wDay, time.wYear);
  if (dayZero || !midnight) {
    const unsigned hour12 = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
    std::snprintf(buffer + used, sizeof buffer - static_cast<std::size_t>(used), "%s%u:%02u:%02u %s", dayZero ? "" : " ",
                  hour12, time.wMinute, time.wSecond, time.wHour < 12 ? "AM" : "PM");
  }
  *text = buffer;
  return true;
}

bool ParseDate(const OLECHAR* text, std::size_t length, DATE* date) {
  DateReader reader(text, length);
  SYSTEMTIME time{};
  time.wYear = 1899;
  time.wMonth = 12;
  time.wDay = 30;
  const std::size_t start = reader.Position();
  if (!ReadTime(reader, &time)) {
    reader.Rewind(start);
    time.wHour = time.wMinute = time.wSecond = 0;
    if (!ReadDate(reader, &time)) return false;
    if (!reader.AtEnd()) {
      if (!reader.Char(L'T')) {
        reader.SkipBlanks();
      }
      if (!ReadTime(reader, &time)) return false;
    }
  }
  if (!reader.AtEnd()) return false;
  return SystemTimeToVariantTime(&time, date) != FALSE;
}

}  // namespace automation
