#pragma once
// Random values: offset + amplitude * r / 32767, r from a generator of the reading thread's own.
//
// The generator is the linear congruential one x = x * 214013 + 2531011 (mod 2^32), answering
// (x >> 16) & 0x7FFF; every thread starts at x = 1, so each thread reads the same sequence.

#include "runtime/core/signals/OPCLocatedSignal.h"

class COPCRandomSignal : public COPCLocatedSignal {
 public:
  BEGIN_COM_MAP(COPCRandomSignal)
  COM_INTERFACE_ENTRY(IKeldaSignalBaseType)
  COM_INTERFACE_ENTRY(IKeldaLocatedSignal)
  END_COM_MAP()

  // The calling thread's next number, 0 to 32767.
  static int NextRandom();

 protected:
  double Shape(const FILETIME& now) override;
};
