#pragma once
// The threads that serve incoming calls and releases. A thread is added whenever work arrives and
// none is idle, so that calls blocked in outgoing calls (which may wait for callbacks from the
// same peer) never starve the calls that would unblock them.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::rpc {

class CCallPool {
 public:
  static CCallPool& Instance();
  void Post(std::function<void()> work);
  // Posts only when an idle thread will take the work at once (never a new thread, never a wait
  // behind the cap); false, work untouched, otherwise.
  bool PostToIdle(std::function<void()>& work);

 private:
  static constexpr unsigned kMaxThreads = 512;
  void Serve();

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  unsigned threads_ = 0;
  unsigned idle_ = 0;
};

}  // namespace platform::rpc
