#pragma once
// Times on a serial line, in single-precision seconds: the character time, the RTU frame gap with the
// process-wide minimum RTU frame time-out, and the pause kept after every RTU answer. The pause is kept
// as a deadline on the line clock: monotonic nanoseconds, which tests replace with a clock of their own.

#include "platform/kernel/types.h"

struct ISerialIO;

// The longest minimum RTU frame time-out taken from the setting, in seconds. The setting reaches 49
// days in milliseconds, and every RTU answer pauses for the minimum holding its port: a large one would
// stop the line, and the component's stop with it.
inline constexpr float kMaximumMinimumRtuFrameTimeout = 10.0f;

// The minimum RTU frame time-out in use: the setting, within 0 and kMaximumMinimumRtuFrameTimeout.
float MinimumRtuFrameTimeout();
// Seconds one character of bits takes at baud; 0 for a baud rate of 0.
float CharacterTime(DWORD baud, BYTE bits);
// The larger of the minimum RTU frame time-out and x * f.
float FrameGap(float x, float f);
float FrameGapPlusCharacter(float x, float f);
inline float AddTimes(float a, float b) { return a + b; }
// Milliseconds of silence after an RTU answer: four 10-bit characters, at least the minimum, plus 1.
DWORD RtuPauseMilliseconds(DWORD baud);

// The clock the pause is kept on: a point in time in nanoseconds, never going back, and a wait to one.
class CLineClock {
 public:
  virtual LONGLONG Now() = 0;
  // Returns at until or later.
  virtual void WaitUntil(LONGLONG until) = 0;
  // WaitUntil, watching port's line where the clock can: true when the line brought nothing during the wait,
  // so that its receive queue is empty at the end; false when that is not known.
  virtual bool WaitUntilSilent(LONGLONG until, ISerialIO* port);

 protected:
  ~CLineClock() = default;
};

// Narrows the calling thread's timer slack to 1 ns for good; only the first call on a thread makes a system
// call. The line clock's waits on a thread whose slack is narrow make none.
void NarrowTimerSlack();

// The clock in use: the monotonic clock, unless a test has put in its own.
CLineClock& LineClock();
// Puts in clock; nullptr puts the monotonic clock back. Only while no port is in use.
void SetLineClock(CLineClock* clock);
// The earliest time of the next request after an RTU answer heard until at, at baud: at plus the pause.
LONGLONG RtuPauseDeadline(LONGLONG at, DWORD baud);
