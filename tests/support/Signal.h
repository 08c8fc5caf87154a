#pragma once
// A one-way flag that threads wait for with a bound. It is notified under its lock, so a waiter
// that wakes and destroys it never races the setter.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/Eventually.h"

namespace quarnel::test {

class CSignal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_changed.notify_all();
  }
  bool WaitFor(int milliseconds = kBackstopMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_set; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

}  // namespace quarnel::test
