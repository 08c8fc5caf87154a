// Kernel synchronisation costs: event ping-pong between pairs of threads beside the same with a mutex
// and a condition variable, and the scheduler's wait-all hand-over of a mutex and a semaphore.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/sync.h"

namespace {

// Each benchmark thread plays ping-pong with a partner of its own: the pairs share nothing but the
// kernel layer, so their round trips per second add up when the waits scale.
void BM_EventPingPong(benchmark::State& state) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop.load()) SetEvent(pong);
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  stop = true;
  SetEvent(ping);
  partner.join();
  CloseHandle(ping);
  CloseHandle(pong);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventPingPong)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// The baseline: an automatic-reset event made of a mutex and a condition variable.
class CondVarEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(mutex_);
      signaled_ = true;
    }
    wake_.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return signaled_; });
    signaled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool signaled_ = false;
};

void BM_CondVarPingPong(benchmark::State& state) {
  CondVarEvent ping;
  CondVarEvent pong;
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      ping.Wait();
      if (stop.load()) return;
      pong.Set();
    }
  });
  for (auto _ : state) {
    ping.Set();
    pong.Wait();
  }
  stop = true;
  ping.Set();
  partner.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CondVarPingPong)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// A dispatcher takes the pool mutex and a free worker at once, hands a task to a worker's mailbox
// semaphore; the worker gives itself back under the mutex.
void BM_WaitAllHandoff(benchmark::State& state) {
  const auto workerCount = static_cast<LONG>(state.range(0));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE freeWorkers = CreateSemaphoreA(nullptr, workerCount, workerCount, nullptr);
  HANDLE work = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (LONG i = 0; i < workerCount; ++i) {
    workers.emplace_back([&] {
      while (WaitForSingleObject(work, INFINITE) == WAIT_OBJECT_0 && !stop.load()) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
        ReleaseSemaphore(freeWorkers, 1, nullptr);
      }
    });
  }
  const HANDLE both[] = {mutex, freeWorkers};
  for (auto _ : state) {
    WaitForMultipleObjects(2, both, TRUE, INFINITE);
    ReleaseMutex(mutex);
    ReleaseSemaphore(work, 1, nullptr);
  }
  for (LONG i = 0; i < workerCount; ++i) WaitForSingleObject(freeWorkers, INFINITE);
  stop = true;
  ReleaseSemaphore(work, workerCount, nullptr);
  for (std::thread& worker : workers) worker.join();
  CloseHandle(work);
  CloseHandle(freeWorkers);
  CloseHandle(mutex);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaitAllHandoff)->Arg(1)->Arg(13)->UseRealTime();

void BM_UncontendedCriticalSection(benchmark::State& state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_UncontendedCriticalSection);

}  // namespace
