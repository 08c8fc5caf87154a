/*
 * Passes bytes between two pseudo-terminals at the pace of a serial line. One thread runs from
 * construction to destruction: it sleeps until a byte arrives or falls due, gives each new byte a
 * delivery time, and writes out those whose time has come. It also measures how long the near side
 * waits after an answer before its next request, in atomic counters that other threads may read
 * meanwhile.
 */
#include "tests/support/PacedRelay.h"

#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>

namespace quarnel::test {
namespace {

using Clock = std::chrono::steady_clock;

// The bytes of one direction waiting for their time on the line.
struct Direction {
  int from;
  int to;
  std::deque<std::pair<Clock::time_point, char>> pending;
  Clock::time_point lineFreeAt{};
};

}  // namespace

// At 9600 baud a character takes 11 / 9600 s, about 1.146 ms. The clock's members are declared
// after thread_, so they are set in the body, once their own initialisers have run.
PacedRelay::PacedRelay(unsigned baud) : characterSeconds_(11.0 / baud), thread_([this] { Run(); }) {
  hasCpuClock_ = pthread_getcpuclockid(thread_.native_handle(), &cpuClock_) == 0;
}

PacedRelay::~PacedRelay() {
  stop_ = true;
  thread_.join();
}

double PacedRelay::CpuSeconds() const {
  timespec used{};
  if (!hasCpuClock_ || clock_gettime(cpuClock_, &used) != 0) return 0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void PacedRelay::Run() {
  // The kernel's default slack of 50 us on every timed wait would be half a character at 115200 baud.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  const auto character = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(characterSeconds_));
  Direction directions[2] = {{near_.Master(), far_.Master(), {}, {}}, {far_.Master(), near_.Master(), {}, {}}};
  Clock::time_point lastOut{};  // when the last character of an answer went out to the near side
  bool answered = false;        // and no request has come since
  while (!stop_) {
    // With nothing pending the thread still wakes after 20 ms, which bounds how long it takes to
    // see stop_.
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(20);
    for (const Direction& d : directions) {
      if (!d.pending.empty()) next = std::min(next, d.pending.front().first);
    }
    const auto wait = std::max(Clock::duration::zero(), next - Clock::now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec timeout = {
        static_cast<time_t>(seconds.count()),
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count())};
    pollfd fds[2] = {{directions[0].from, POLLIN, 0}, {directions[1].from, POLLIN, 0}};
    ppoll(fds, 2, &timeout, nullptr);
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < 2; ++i) {
      Direction& d = directions[i];
      if ((fds[i].revents & POLLIN) != 0) {
        char buffer[512];
        const ssize_t n = read(d.from, buffer, sizeof buffer);
        if (i == 0 && n > 0 && answered) {
          turnaroundNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastOut).count();
          ++turnarounds_;
          answered = false;
        }
        for (ssize_t k = 0; k < n; ++k) {
          // A byte starts when the line is free, or now if it is idle. At 9600 baud three bytes
          // read together fall due about 1.15, 2.29 and 3.44 ms later.
          d.lineFreeAt = std::max(d.lineFreeAt, now) + character;
          d.pending.emplace_back(d.lineFreeAt, buffer[k]);
        }
      }
      std::string due;
      while (!d.pending.empty() && d.pending.front().first <= now) {
        due += d.pending.front().second;
        d.pending.pop_front();
      }
      if (!due.empty() && write(d.to, due.data(), due.size()) < 0) return;
      // An empty queue may be only a gap inside an answer; a later byte then overwrites lastOut,
      // so the turnaround runs from the last one before the request.
      if (i == 1 && !due.empty() && d.pending.empty()) {
        lastOut = Clock::now();
        answered = true;
      }
    }
  }
}

}  // namespace quarnel::test
