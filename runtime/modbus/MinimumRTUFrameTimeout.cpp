/*
 * Holds one process-wide number in an atomic, so setter and getter need no lock.
 */
#include "runtime/modbus/MinimumRTUFrameTimeout.h"

#include <atomic>

namespace {
std::atomic<double> g_minimumRTUFrameTimeout{0.0};
}  // namespace

void SetMinimumRTUFrameTimeout(double seconds) { g_minimumRTUFrameTimeout.store(seconds); }

double GetMinimumRTUFrameTimeout() { return g_minimumRTUFrameTimeout.load(); }
