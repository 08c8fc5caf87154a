#pragma once
// The serial layer's process-wide minimum RTU frame time-out, in seconds (0: none), set from the
// registry value "MinimumRTUFrameTimeout" when the runtime starts.

void SetMinimumRTUFrameTimeout(double seconds);
double GetMinimumRTUFrameTimeout();
