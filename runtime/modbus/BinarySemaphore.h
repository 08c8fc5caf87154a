#pragma once
// A semaphore of initial and maximum count 1 with no owner, as the device and port locks are: any thread may
// release it, a release at the maximum fails and changes nothing, and a wait has no time limit. One atomic
// word: taking a free lock and releasing one nobody waits for cost no system call and no handle look-up,
// which every exchange does twice.
//
// The lock goes to its waiters in the order they came, never to a thread that asks again after releasing
// it: a device polled back to back (a silent one, each exchange a read time-out long) would otherwise keep
// the port from the other devices on the line for as long as the woken waiter takes to run. The word holds
// the next ticket in its high half and the ticket served in its low half; both wrap around.

#include <atomic>
#include <cstdint>

class CBinarySemaphore {
 public:
  void Wait() {
    std::uint32_t state = m_state.fetch_add(kOneTicket, std::memory_order_acquire);
    const std::uint16_t ticket = Next(state);
    state += kOneTicket;
    while (Served(state) != ticket) {
      m_state.wait(state, std::memory_order_relaxed);
      state = m_state.load(std::memory_order_acquire);
    }
  }

  // false when the count was already at its maximum.
  bool Release() {
    std::uint32_t state = m_state.load(std::memory_order_relaxed);
    std::uint32_t released = 0;
    do {
      if (Next(state) == Served(state)) return false;
      released = (state & ~kServedMask) | static_cast<std::uint16_t>(Served(state) + 1);
    } while (!m_state.compare_exchange_weak(state, released, std::memory_order_release, std::memory_order_relaxed));
    // Only the waiter whose ticket comes up goes on; the few others (one per operation on a port) sleep again.
    if (static_cast<std::uint16_t>(Next(state) - Served(state)) > 1) m_state.notify_all();
    return true;
  }

 private:
  static constexpr std::uint32_t kOneTicket = 1u << 16;
  static constexpr std::uint32_t kServedMask = 0xFFFFu;
  static std::uint16_t Next(std::uint32_t state) { return static_cast<std::uint16_t>(state >> 16); }
  static std::uint16_t Served(std::uint32_t state) { return static_cast<std::uint16_t>(state & kServedMask); }

  std::atomic<std::uint32_t> m_state{0};
};
