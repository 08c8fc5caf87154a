#include "platform/rpc/CallPool.h"

#include <thread>

namespace platform::rpc {

CCallPool& CCallPool::Instance() {
  static CCallPool* pool = new CCallPool();  // its threads live until the process ends
  return *pool;
}

void CCallPool::Post(std::function<void()> work) {
  std::unique_lock<std::mutex> guard(lock_);
  queue_.push_back(std::move(work));
  if (idle_ >= queue_.size() || threads_ >= kMaxThreads) {
    ready_.notify_one();
    return;
  }
  ++threads_;
  guard.unlock();
  std::thread(&CCallPool::Serve, this).detach();
}

bool CCallPool::PostToIdle(std::function<void()>& work) {
  std::lock_guard<std::mutex> guard(lock_);
  if (idle_ <= queue_.size()) return false;
  queue_.push_back(std::move(work));
  ready_.notify_one();
  return true;
}

void CCallPool::Serve() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    ++idle_;
    ready_.wait(guard, [this] { return !queue_.empty(); });
    --idle_;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    work();
    guard.lock();
  }
}

}  // namespace platform::rpc
