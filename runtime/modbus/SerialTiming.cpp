#include "runtime/modbus/SerialTiming.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "runtime/modbus/ISerialIO.h"
#include "runtime/modbus/MinimumRTUFrameTimeout.h"

float MinimumRtuFrameTimeout() {
  const double seconds = GetMinimumRTUFrameTimeout();
  if (!(seconds > 0)) return 0.0f;
  return std::min(static_cast<float>(seconds), kMaximumMinimumRtuFrameTimeout);
}

float CharacterTime(DWORD baud, BYTE bits) {
  return baud == 0 ? 0.0f : static_cast<float>(bits) / static_cast<float>(baud);
}

float FrameGap(float x, float f) {
  const float gap = x * f;
  const float minimum = MinimumRtuFrameTimeout();
  return minimum > gap ? minimum : gap;
}

float FrameGapPlusCharacter(float x, float f) { return x + FrameGap(x, f); }

DWORD RtuPauseMilliseconds(DWORD baud) {
  const float seconds = std::max(MinimumRtuFrameTimeout(), 4 * CharacterTime(baud, 10));
  return static_cast<DWORD>(seconds * 1000 + 1);
}

namespace {

constexpr LONGLONG kNanosecondsPerSecond = 1000000000;

// The calling thread's timer slack in nanoseconds, read once: nothing but NarrowTimerSlack changes it later.
int& ThreadTimerSlack() {
  thread_local int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  return slack;
}

class CMonotonicClock final : public CLineClock {
 public:
  LONGLONG Now() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<LONGLONG>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
  }

  void WaitUntil(LONGLONG until) override {
    const timespec at = {static_cast<time_t>(until / kNanosecondsPerSecond),
                         static_cast<long>(until % kNanosecondsPerSecond)};
    // The thread's timer slack (50 us by default) would lengthen every pause by as much, half a character
    // of idle line per answer at 115200 baud. Where it is wide it is narrowed for this wait only.
    const int slack = ThreadTimerSlack();
    const bool narrowed = slack > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (narrowed) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
  }

  // The port's wait keeps the deadline as closely as the sleep only where the thread's slack is narrow.
  bool WaitUntilSilent(LONGLONG until, ISerialIO* port) override {
    BOOL silent = FALSE;
    if (ThreadTimerSlack() <= 1 && SUCCEEDED(port->WaitSilence(until, &silent)) && silent) return true;
    // After a character, or where the line cannot be watched: the rest of the pause.
    WaitUntil(until);
    return false;
  }
};

CMonotonicClock g_monotonicClock;
std::atomic<CLineClock*> g_lineClock{nullptr};

}  // namespace

bool CLineClock::WaitUntilSilent(LONGLONG until, ISerialIO*) {
  WaitUntil(until);
  return false;
}

CLineClock& LineClock() {
  CLineClock* clock = g_lineClock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : g_monotonicClock;
}

void NarrowTimerSlack() {
  int& slack = ThreadTimerSlack();
  if (slack > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0) slack = 1;
}

void SetLineClock(CLineClock* clock) { g_lineClock.store(clock, std::memory_order_release); }

LONGLONG RtuPauseDeadline(LONGLONG at, DWORD baud) {
  return at + static_cast<LONGLONG>(RtuPauseMilliseconds(baud)) * (kNanosecondsPerSecond / 1000);
}
