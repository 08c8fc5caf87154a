/*
 * Runs one background thread that samples, tick by tick, the number of the call each connection's
 * reader is running, and calls Rescue for a number seen at two ticks in a row. Begin has work to
 * do only when that thread sleeps. TakeThread and GiveThread keep a count, apart from lock_, of
 * the threads that read in place of busy readers.
 */
#include "platform/dcom/CallWatch.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/dcom/DcomConnection.h"

namespace platform::dcom {

CCallWatch& CCallWatch::Instance() {
  static CCallWatch* watch = new CCallWatch();  // its thread lives until the process ends
  return *watch;
}

void CCallWatch::Add(const std::shared_ptr<CDcomConnection>& connection) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(watched_, [](const SWatched& watched) { return watched.connection.expired(); });
  watched_.push_back({connection, 0});
  if (!started_) {
    started_ = true;
    std::thread([this] { Run(); }).detach();
  }
}

// A reader publishes its call before it looks whether the watch sleeps, and the watch says it
// sleeps before it looks at the calls once more: one of the two sees the other.
void CCallWatch::Begin() {
  if (!asleep_.load()) return;
  std::lock_guard<std::mutex> guard(lock_);
  asleep_.store(false);
  wake_.notify_one();
}

bool CCallWatch::TakeThread() {
  unsigned threads = threads_.load();
  do {
    if (threads >= kMaxThreads) return false;
  } while (!threads_.compare_exchange_weak(threads, threads + 1));
  return true;
}

void CCallWatch::GiveThread() { threads_.fetch_sub(1); }

void CCallWatch::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  unsigned quiet = 0;
  for (;;) {
    if (quiet >= kQuietTicks) {
      asleep_.store(true);
      const bool running = std::any_of(watched_.begin(), watched_.end(), [](const SWatched& watched) {
        const auto connection = watched.connection.lock();
        return connection && connection->InlineCall() != 0;
      });
      if (!running) wake_.wait(guard, [this] { return !asleep_.load(); });
      asleep_.store(false);
      quiet = 0;
    } else {
      wake_.wait_for(guard, std::chrono::milliseconds(kTickMs));
    }
    bool running = false;
    std::vector<std::pair<std::shared_ptr<CDcomConnection>, ULONGLONG>> stuck;
    for (SWatched& watched : watched_) {
      auto connection = watched.connection.lock();
      const ULONGLONG call = connection ? connection->InlineCall() : 0;
      running = running || call != 0;
      // Each call has a number of its own, so an equal number means the same call: 7 then 7 is
      // stuck, 7 then 8 is a new call that gets a full tick first.
      if (call != 0 && call == watched.seen) stuck.emplace_back(std::move(connection), call);
      watched.seen = call;
    }
    quiet = running ? 0 : quiet + 1;
    // Rescue takes the connection's lock and may start a thread, so lock_ is dropped first; the
    // pointers in stuck keep the connections alive meanwhile.
    guard.unlock();
    for (const auto& [connection, call] : stuck) connection->Rescue(call);
    stuck.clear();
    guard.lock();
  }
}

}  // namespace platform::dcom
