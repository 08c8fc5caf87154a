#pragma once
// What a line paced by tests/support/PacedRelay can carry when every transaction is a read of a run of
// holding registers, every character of the relay's 11 bits. RTU: the request of 8 characters, the answer
// of 5 + 2 per register, and the engine's pause after each answer. ASCII: the request of 17 characters,
// the answer of 11 + 4 per register, and no pause.

#include "runtime/modbus/SerialTiming.h"
#include "tests/support/PacedRelay.h"

inline double WireLimitPerSecond(const quarnel::test::PacedRelay& relay, DWORD baud, WORD registersPerRead) {
  const double perTransaction =
      (8 + 5 + 2 * registersPerRead) * relay.CharacterSeconds() + RtuPauseMilliseconds(baud) / 1000.0;
  return registersPerRead / perTransaction;
}

inline double AsciiWireLimitPerSecond(const quarnel::test::PacedRelay& relay, WORD registersPerRead) {
  return registersPerRead / ((17 + 11 + 4 * registersPerRead) * relay.CharacterSeconds());
}
