// Task scheduler costs: one timed task added and removed, added and run, and the lateness of a
// 10 ms periodic task while 13 workers are loaded.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/core/scheduling/FileTimeClock.h"
#include "runtime/core/util/StatisticsCounts.h"
#include "runtime/core/scheduling/TaskScheduler.h"

namespace {

// Three benchmarks drive a CTaskScheduler through callbacks whose context points to a local of the
// benchmark. Two share one counting callback: one adds a task due in an hour and removes it, the
// other adds a task without a due time and waits until the counter shows its run. The third keeps
// twelve load tasks going while a periodic task records how late each run starts, then reports
// mean and worst.
DWORD CountRun(void* context) {
  static_cast<std::atomic<long>*>(context)->fetch_add(1, std::memory_order_release);
  return 0;
}

// The result of CreateTaskScheduler is dropped, so a null pointer is the only sign of a failed
// start; test the object before using ->.
class CBenchScheduler {
 public:
  explicit CBenchScheduler(DWORD workers) { CreateTaskScheduler(&m_scheduler, workers); }
  ~CBenchScheduler() { DestroyTaskScheduler(m_scheduler); }
  CTaskScheduler* operator->() const { return m_scheduler; }
  explicit operator bool() const { return m_scheduler != nullptr; }

 private:
  CTaskScheduler* m_scheduler = nullptr;
};

void BM_AddAndRemoveQueuedTask(benchmark::State& state) {
  CBenchScheduler scheduler(5);
  if (!scheduler) return state.SkipWithError("scheduler did not start");
  std::atomic<long> runs{0};
  // An hour ahead, so the task stays queued while the loop runs. The ULL keeps the product in 64
  // bits: 3,600,000 ms are 36,000,000,000 units.
  const FILETIME later = FileTimeFromValue(GetCurrentFileTimeValue() + 3600ULL * 1000 * kFileTimeUnitsPerMs);
  for (auto _ : state) {
    DWORD handle = 0;
    scheduler->AddTimedCallback(CountRun, &runs, &later, 1000, &handle, nullptr);
    scheduler->RemoveTask(handle);
  }
}
BENCHMARK(BM_AddAndRemoveQueuedTask);

void BM_AddAndRunOneShotTask(benchmark::State& state) {
  CBenchScheduler scheduler(5);
  if (!scheduler) return state.SkipWithError("scheduler did not start");
  std::atomic<long> runs{0};
  long expected = 0;
  for (auto _ : state) {
    scheduler->AddTimedCallback(CountRun, &runs, nullptr, 0, nullptr, nullptr);
    // Counts the tasks added so far, so the wait below ends only after this pass's task has run,
    // and no two are outstanding.
    ++expected;
    while (runs.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
}
BENCHMARK(BM_AddAndRunOneShotTask)->UseRealTime();

struct SLoad {
  DWORD sleepMs;
  std::chrono::microseconds spin;
};

DWORD RunLoad(void* context) {
  const SLoad& load = *static_cast<const SLoad*>(context);
  Sleep(load.sleepMs);
  const auto end = std::chrono::steady_clock::now() + load.spin;
  while (std::chrono::steady_clock::now() < end) {
  }
  return 0;
}

struct SLateness {
  ULONGLONG firstDue = 0;
  DWORD periodMs = 10;
  std::vector<double> latenessUs;  // written by one task, never two runs at once
};

DWORD RecordLateness(void* context) {
  SLateness& record = *static_cast<SLateness*>(context);
  // The samples stored so far number this run: with 3 stored it was due 30 ms after firstDue. The
  // size must be read before the push_back.
  const ULONGLONG due = record.firstDue + record.latenessUs.size() * record.periodMs * kFileTimeUnitsPerMs;
  const ULONGLONG now = GetCurrentFileTimeValue();
  // The values are unsigned, so an early run would wrap to a huge number; it counts as 0 instead.
  // Ten units make a microsecond.
  record.latenessUs.push_back(now > due ? static_cast<double>(now - due) / 10.0 : 0.0);
  return 0;
}

// worst is only ever raised, so the caller must initialise it; an empty vector leaves it alone and
// sets mean to 0.
void Summarise(const std::vector<double>& latenessUs, double* mean, double* worst) {
  double sum = 0;
  for (const double lateness : latenessUs) {
    sum += lateness;
    *worst = std::max(*worst, lateness);
  }
  *mean = latenessUs.empty() ? 0 : sum / static_cast<double>(latenessUs.size());
}

void BM_PeriodicJitterUnderLoad(benchmark::State& state) {
  constexpr int kRuns = 100;
  CBenchScheduler scheduler(13);
  if (!scheduler) return state.SkipWithError("scheduler did not start");
  SLoad load{2, std::chrono::microseconds(500)};
  std::vector<DWORD> loadHandles(12);
  for (DWORD& handle : loadHandles) scheduler->AddTimedCallback(RunLoad, &load, nullptr, 5, &handle, nullptr);
  double mean = 0;
  double worst = 0;
  for (auto _ : state) {
    SLateness record;
    record.latenessUs.reserve(kRuns + 16);
    record.firstDue = GetCurrentFileTimeValue() + 20 * kFileTimeUnitsPerMs;
    const FILETIME first = FileTimeFromValue(record.firstDue);
    // Taken after the load tasks are added and before the measured one, so a return to this count
    // means that the measured task is gone.
    const DWORD liveTasks = g_schedulerTaskCount.Live();
    DWORD handle = 0;
    scheduler->AddTimedCallback(RecordLateness, &record, &first, record.periodMs, &handle, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + kRuns * record.periodMs));
    scheduler->RemoveTask(handle);
    // Once the task is destroyed no run of it is left to touch the record.
    while (g_schedulerTaskCount.Live() != liveTasks) std::this_thread::yield();
    Summarise(record.latenessUs, &mean, &worst);
  }
  for (const DWORD handle : loadHandles) scheduler->RemoveTask(handle);
  state.counters["mean_lateness_us"] = mean;
  state.counters["max_lateness_us"] = worst;
}
BENCHMARK(BM_PeriodicJitterUnderLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
