#pragma once
// Two pseudo-terminals joined as a serial line of a given baud rate would join them: every byte is passed
// on at the time the line would deliver it (11 bits per character, one character after another in each
// direction). The code under test opens NearPath, the device opens FarPath.

#include <time.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/PtyPair.h"

namespace quarnel::test {

class PacedRelay {
 public:
  explicit PacedRelay(unsigned baud);
  ~PacedRelay();
  PacedRelay(const PacedRelay&) = delete;
  PacedRelay& operator=(const PacedRelay&) = delete;

  const std::string& NearPath() const { return near_.SlavePath(); }
  const std::string& FarPath() const { return far_.SlavePath(); }
  // Seconds one character takes on the line.
  double CharacterSeconds() const { return characterSeconds_; }
  // CPU seconds the relay's own thread has used, so that a measurement of its process can leave them out.
  double CpuSeconds() const;
  // The line's turnarounds so far: from the last character put out to NearPath to the next character
  // taken from it, the time the near side's master keeps the line idle between an answer and its next
  // request (the pause it keeps and whatever it does besides).
  long long Turnarounds() const { return turnarounds_.load(); }
  double TurnaroundSeconds() const { return static_cast<double>(turnaroundNs_.load()) / 1e9; }

 private:
  void Run();

  PtyPair near_;
  PtyPair far_;
  const double characterSeconds_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> turnarounds_{0};
  std::atomic<long long> turnaroundNs_{0};
  std::thread thread_;
  clockid_t cpuClock_{};
  bool hasCpuClock_ = false;
};

}  // namespace quarnel::test
