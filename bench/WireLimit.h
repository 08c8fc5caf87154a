#pragma once
// What a line paced by tests/support/PacedRelay can carry when every transaction is an RTU read of a
// run of holding registers: the request of 8 characters, the answer of 5 + 2 per register, every
// character of the relay's 11 bits, and the engine's pause after each answer.

#include "runtime/modbus/SerialTiming.h"
#include "tests/support/PacedRelay.h"

inline double WireLimitPerSecond(const quarnel::test::PacedRelay& relay, DWORD baud, WORD registersPerRead) {
  const double perTransaction =
      (8 + 5 + 2 * registersPerRead) * relay.CharacterSeconds() + RtuPauseMilliseconds(baud) / 1000.0;
  return registersPerRead / perTransaction;
}
