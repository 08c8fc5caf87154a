#pragma once
// A clock that stands still at a time the test sets, for the signal tests.

#include <atomic>

#include "runtime/core/scheduling/FileTimeClock.h"

namespace quarnel::test {

// Seconds since 1601 at which every test period (1, 10, 20, 100 s) begins.
inline constexpr ULONGLONG kPeriodStartSeconds = 13'000'000'000ULL;

class CFixedClock : public IFileTimeSource {
 public:
  HRESULT Now(FILETIME* now) override {
    *now = FileTimeFromValue(m_value.load());
    return S_OK;
  }
  // The clock at a number of seconds (a multiple of 100 ns) after kPeriodStartSeconds.
  void SetSecondsAfterStart(double seconds) {
    m_value = (kPeriodStartSeconds * 10'000'000ULL) + static_cast<ULONGLONG>(seconds * 1e7 + 0.5);
  }
  FILETIME Time() const { return FileTimeFromValue(m_value.load()); }

 private:
  std::atomic<ULONGLONG> m_value{kPeriodStartSeconds * 10'000'000ULL};
};

}  // namespace quarnel::test
