#pragma once
// A semaphore of initial and maximum count 1 with no owner, as the device and port locks are: any thread may
// release it, a release at the maximum fails and changes nothing, and a wait has no time limit. One atomic
// word: taking a free lock and releasing one nobody waits for cost no system call and no handle look-up,
// which every exchange does twice.

#include <atomic>
#include <cstdint>

class CBinarySemaphore {
 public:
  void Wait() {
    std::uint32_t state = kFree;
    if (m_state.compare_exchange_strong(state, kTaken, std::memory_order_acquire, std::memory_order_relaxed)) return;
    // Marked as waited on, so that the release wakes one waiter.
    while (m_state.exchange(kWaitedOn, std::memory_order_acquire) != kFree) m_state.wait(kWaitedOn);
  }

  // false when the count was already at its maximum.
  bool Release() {
    const std::uint32_t state = m_state.exchange(kFree, std::memory_order_release);
    if (state == kWaitedOn) m_state.notify_one();
    return state != kFree;
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kTaken = 1;
  static constexpr std::uint32_t kWaitedOn = 2;
  std::atomic<std::uint32_t> m_state{kFree};
};
