// Kernel synchronisation costs: event ping-pong between two threads and the scheduler's wait-all
// hand-over of a mutex and a semaphore.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/sync.h"

namespace {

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
BENCHMARK(BM_EventPingPong)->UseRealTime();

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
