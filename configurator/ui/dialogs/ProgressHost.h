#pragma once
// What the progress dialog needs of its surroundings: the millisecond tick, sleeping, and letting
// waiting events run. The program uses the system's clock and pumps through the main frame with its
// commands disabled; tests drive the dialog by a clock of their own.

#include "platform/kernel/types.h"

class IProgressHost {
 public:
  virtual ~IProgressHost() = default;
  // Milliseconds on a 32-bit counter that wraps.
  virtual DWORD GetTickCount() = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
  // Runs the events that wait.
  virtual void PumpMessages() = 0;

  // The system's tick and sleep; the events run through the main frame, whose commands are
  // disabled meanwhile (without a main frame, directly).
  static IProgressHost& System();
  // The host of the progress windows that name none: the one put in place, else the system's.
  static IProgressHost& Current();
  // Puts host in place of the system's (null: the system's again); answers the one before.
  static IProgressHost* Replace(IProgressHost* host);
};
