#pragma once
// What the progress dialog needs of its surroundings: the millisecond tick, sleeping, and letting
// waiting events run. The program uses the system's; tests drive the dialog by a clock of their own.

#include "platform/kernel/types.h"

class IProgressHost {
 public:
  virtual ~IProgressHost() = default;
  // Milliseconds on a 32-bit counter that wraps.
  virtual DWORD GetTickCount() = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
  // Runs the events that wait.
  virtual void PumpMessages() = 0;

  // The system's tick, sleep and event loop.
  static IProgressHost& System();
};
