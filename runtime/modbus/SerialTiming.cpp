#include "runtime/modbus/SerialTiming.h"

#include <algorithm>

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
