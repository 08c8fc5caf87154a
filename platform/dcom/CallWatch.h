#pragma once
// Watches the calls that connections' readers run themselves. A reader that has a complete call
// runs it on its own thread (no hand-off to another thread on the way of an answer); a call still
// running after a whole tick hands the reading to a new thread, so that a call that waits (for a
// device, or for another call of the same client) holds up the calls behind it for at most two
// ticks. The watch sleeps while no connection runs a call, and is woken by the next one. At most
// kMaxThreads threads read in place of readers in calls; beyond, a connection's next calls wait
// for its running one.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/types.h"

namespace platform::dcom {

class CDcomConnection;

class CCallWatch {
 public:
  static constexpr DWORD kTickMs = 2;
  static constexpr unsigned kQuietTicks = 100;  // the watch sleeps after these without a call
  static constexpr unsigned kMaxThreads = 512;

  static CCallWatch& Instance();
  // Watched while it lives.
  void Add(const std::shared_ptr<CDcomConnection>& connection);
  // A reader has begun a call of its own (after making it visible to InlineCall).
  void Begin();
  // A thread to read in place of a reader in a call: false when there are kMaxThreads already.
  bool TakeThread();
  void GiveThread();

 private:
  CCallWatch() = default;
  void Run();

  struct SWatched {
    std::weak_ptr<CDcomConnection> connection;
    ULONGLONG seen = 0;  // its call at the last tick
  };
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<SWatched> watched_;
  bool started_ = false;
  std::atomic<bool> asleep_{false};
  std::atomic<unsigned> threads_{0};
};

}  // namespace platform::dcom
