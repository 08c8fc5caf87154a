/*
 * All random signals read on one thread draw from the same sequence, scaled to 0 to 1 inclusive.
 */
#include "runtime/core/signals/OPCRandomSignal.h"

namespace {

thread_local DWORD t_randomState = 1;

}  // namespace

int COPCRandomSignal::NextRandom() {
  t_randomState = t_randomState * 214013u + 2531011u;
  return static_cast<int>((t_randomState >> 16) & 0x7FFF);
}

double COPCRandomSignal::Shape(const FILETIME&) { return NextRandom() / 32767.0; }
