#pragma once
// Waiting in tests for what another thread or process is sure to do. The bound is only a back-stop
// against a hang: far beyond what the most loaded machine needs, so that it never decides a result.

#include <chrono>
#include <thread>

namespace quarnel::test {

inline constexpr int kBackstopMs = 60000;

// Polls a condition until it holds or the back-stop passes; whether it held.
template <class Condition>
bool Eventually(Condition condition, int milliseconds = kBackstopMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quarnel::test
